// A copy of the executable started without a display on a port another program holds: it ends
// at once with its own exit code and says why on stderr and in its log.
#include "app/headless_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "tests/app/app_support.h"
#include "tests/support/process.h"

namespace {

using namespace apptest;
using testsupport::ChildProcess;

TEST(HeadlessStart, APortItCannotListenOnEndsItWithAnExitCodeAndAMessage) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  PortBlocker blocker;
  ASSERT_NE(blocker.Port(), 0);
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(blocker.Port()) + "\n");

  ChildProcess p({exe});
  ASSERT_TRUE(p.Started());
  EXPECT_EQ(p.Wait(kDeadline), kExitNoListener);
  const std::string why = "cannot listen on port " + std::to_string(blocker.Port()) + ": ";
  EXPECT_TRUE(p.Stderr().starts_with("Korvath: " + why)) << p.Stderr();
  EXPECT_NE(p.Stderr().find("without a display"), std::string::npos) << p.Stderr();
  const std::optional<std::string> log = ReadFile(dir.File("Korvath.TXT"));
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("] FormCreate: " + why), std::string::npos) << *log;
  // Ended at once: the settings file is left as it was.
  EXPECT_EQ(ReadFile(dir.File("Korvath.ini")),
            "[Korvath]\nPort=" + std::to_string(blocker.Port()) + "\n");
}

// What ends the start is the want of a display alone: with one, the window stays with its red
// field and message (the form's own tests show those), and nothing is said on stderr.
TEST(HeadlessStart, WithADisplayAPortItCannotListenOnKeepsTheProcess) {
  // A backend that says it shows windows on a display.
  class DisplayBackend : public ForwardingBackend {
   public:
    std::string Name() const override { return "display"; }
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

}  // namespace
