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
