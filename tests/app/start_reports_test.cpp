// The start's decisions to end or to stay, made in process with and without a display: a port
// it cannot listen on, settings it cannot read, a start that fails, a log it cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/command_line.h"
#include "app/headless_start.h"
#include "app/log_failure.h"
#include "app/start_failure.h"
#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "tests/app/app_support.h"
#include "tests/app/unreadable_settings.h"
#include "tests/support/system_words.h"
#include "util/log.h"

namespace {

using namespace apptest;

constexpr unsigned long kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND: a folder of the path is missing

// What ends the start is the want of a display alone: with one, the window stays with its red
// field and message (the form's own tests show those), and nothing is said on stderr.
TEST(HeadlessStart, WithADisplayAPortItCannotListenOnKeepsTheProcess) {
  // A backend that says it shows windows on a display.
  class DisplayBackend : public ForwardingBackend {
   public:
    std::string Name() const override { return "display"; }
    bool Supports(ui::Capability c) const override { return c == ui::Capability::Desktop; }
  };
  TempDir dir;
  PortBlocker blocker;
  ASSERT_NE(blocker.Port(), 0);
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(blocker.Port()) + "\n");
  ui::Application& app = ui::Application::Instance();
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display ? "with a display" : "without");
    app.Reset();
    if (display) app.SetBackend(std::make_unique<DisplayBackend>());
    TFormVessa::Options o;
    o.exePath = dir.File("Korvath");
    auto form = std::make_unique<TFormVessa>(o);
    EXPECT_FALSE(form->ListenError().empty());
    std::ostringstream err;
    EXPECT_EQ(EndHeadlessStartWithoutListener(*form, err),
              display ? std::nullopt : std::optional<int>(kExitNoListener));
    EXPECT_EQ(err.str().empty(), display) << err.str();
    form.reset();
    app.ProcessMessages();
  }
  app.Reset();
}

// On a desktop the program stays, so that its window can tell the operator, but it serves
// nobody: not even the one address the unreadable list would have admitted.
TEST(HeadlessStart, WithADisplayASettingsFileThatCannotBeReadIsShownAndRefusesEveryPeer) {
  class DisplayBackend : public ForwardingBackend {
   public:
    std::string Name() const override { return "display"; }
    bool Supports(ui::Capability c) const override { return c == ui::Capability::Desktop; }
  };
  ui::Application& app = ui::Application::Instance();
  for (const Unreadable& u : UnreadableFiles()) {
    if (std::string(u.name) == "mode 000") continue;  // the executable's test shows it
    SCOPED_TRACE(u.name);
    TempDir dir;
    u.make(dir.File("Korvath.ini"));
    app.Reset();
    app.SetBackend(std::make_unique<DisplayBackend>());
    TFormVessa::Options o;
    o.exePath = dir.File("Korvath");
    o.defaultPort = FreePort();
    auto form = std::make_unique<TFormVessa>(o);
    EXPECT_EQ(form->SettingsUnreadable(), u.reason);
    EXPECT_TRUE(form->ListenError().empty()) << form->ListenError();
    std::ostringstream err;
    EXPECT_EQ(ReportUnreadableSettings(*form, err), std::nullopt);
    const std::string why = dir.File("Korvath.ini") + " cannot be read (" + u.reason +
                            "): every connection is refused until it can be read and Korvath " +
                            "is started again";
    EXPECT_EQ(err.str(), "Korvath: " + why + "\n");
    EXPECT_EQ(app.MessageBoxesShown(), std::vector<std::string>{why});
    Client c;
    ASSERT_TRUE(c.Connect(static_cast<uint16_t>(form->Port)));
    EXPECT_TRUE(c.ClosedByPeer()) << "greeted: " << c.Unread();
    form.reset();
    app.ProcessMessages();
  }
  app.Reset();
}

// A start that fails on the main thread is told everywhere the operator may look.
TEST(HeadlessStart, AStartThatFailsIsLoggedOnStderrAndInAMessageBoxWithItsExitCode) {
  class DisplayBackend : public ForwardingBackend {
   public:
    std::string Name() const override { return "display"; }
    bool Supports(ui::Capability c) const override { return c == ui::Capability::Desktop; }
  };
  TempDir dir;
  LogWithTime = false;
  InitLogFile(dir.File("Korvath.TXT"), "LOG-FILE Korvath");
  ui::Application& app = ui::Application::Instance();
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display ? "with a display" : "without");
    app.Reset();
    if (display) app.SetBackend(std::make_unique<DisplayBackend>());
    std::ostringstream err;
    EXPECT_EQ(ReportStartFailure("Resource temporarily unavailable", err), kExitStartFailed);
    EXPECT_EQ(err.str(), ProgramName() + ": cannot start: Resource temporarily unavailable\n");
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Start: Resource temporarily unavailable (exit code 5)"),
              lines.end());
    EXPECT_EQ(app.MessageBoxesShown(),
              display ? std::vector<std::string>{ProgramName() +
                                                 " cannot start: Resource temporarily unavailable"}
                      : std::vector<std::string>{});
  }
  app.Reset();
}

// A log that cannot be written is told once: without a display on stderr and, as the message
// box there, in the in-memory copy that "Log..." shows.
TEST(HeadlessStart, ALogThatCannotBeWrittenIsToldOnceInAMessageBoxAndTheCopy) {
  ui::Application& app = ui::Application::Instance();
  app.Reset();
  app.SetLogSink([](const std::string& text) { SaveErr(text); });
  ReportLogWriteFailures("Korvath");
  TempDir dir;
  const std::string path = dir.File("missing") + "/Korvath.TXT";
  LogWithTime = false;
  InitLogFile(path, "LOG-FILE Korvath");
  for (const char* line : {"one", "two", "three"}) SaveErr(line);
  app.ProcessMessages();
  const std::string text =
      LogWriteFailureText("Korvath", path, testsupport::Words(ENOENT, kPathNotFound).Both());
  EXPECT_EQ(text, "The log file " + path + " cannot be written: " +
                      testsupport::Words(ENOENT, kPathNotFound).Both() + ". " +
                      "Korvath goes on; the lines of this run are kept in memory (Log... in the " +
                      "tray menu).");
  EXPECT_EQ(app.MessageBoxesShown(), std::vector<std::string>{text});
  const std::vector<std::string> copy = LogLines();
  EXPECT_NE(std::find(copy.begin(), copy.end(), "MessageBox: Korvath: " + text), copy.end());
  EXPECT_NE(std::find(copy.begin(), copy.end(), "three"), copy.end());
  SetLogWriteFailureReporter({});
  InitLogFile("", "");
  app.Reset();
}

}  // namespace
