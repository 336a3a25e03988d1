#pragma once
// A start without a display whose port cannot be listened on: nobody sees the red port field
// or the message box, and a supervisor would see a process that runs and serves nothing. Such
// a start ends at once with its own exit code and says why on stderr and in the log. With a
// display the program goes on running, so that the operator can type another port. Main
// thread, right after the main window was created.
#include <optional>
#include <ostream>

class TFormVessa;

// The exit code of a start without a display that has no listener.
inline constexpr int kExitNoListener = 3;

// The exit code when the process must end now; nothing when it goes on.
std::optional<int> EndHeadlessStartWithoutListener(const TFormVessa& form, std::ostream& err);

// The exit code of a start without a display whose settings file cannot be read.
inline constexpr int kExitSettingsUnreadable = 4;

// A settings file that exists but cannot be read makes the servers refuse every peer (the
// bounds and AllowFrom it may hold are unknown). The operator is told on `err` and, on a
// desktop, in a message box, and the program goes on running, refusing, until the file is
// mended and it is started again; without a display it ends with kExitSettingsUnreadable, as
// a start without a listener does. Nothing when the settings were read.
std::optional<int> ReportUnreadableSettings(const TFormVessa& form, std::ostream& err);
