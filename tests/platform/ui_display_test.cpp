// Application::Init on Linux picks its backend by the display variables: without a display that
// can be opened it runs headless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"

namespace {

using ui::Application;

class AppDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::Instance().Reset(); }
  void TearDown() override { Application::Instance().Reset(); }
};

// Init in a child process: a display that cannot be opened gives the headless backend, and the
// process goes on (the toolkit itself would end it).
// NOLINTBEGIN(concurrency-mt-unsafe): the forked child has this one thread.
void InitAndExit(const char* display, const char* wayland) {
  unsetenv("QT_QPA_PLATFORM");
  if (display) {
    setenv("DISPLAY", display, 1);
  } else {
    unsetenv("DISPLAY");
  }
  if (wayland) {
    setenv("WAYLAND_DISPLAY", wayland, 1);
  } else {
    unsetenv("WAYLAND_DISPLAY");
  }
  static int argc = 1;
  static char name[] = "/opt/x/KORVATH.bin";
  static char* argv[] = {name, nullptr};
  Application& a = Application::Instance();
  a.Init(argc, argv);
  std::exit(a.GetBackend().Name() == "headless" && a.Title() == "Korvath" ? 0 : 1);
}
// NOLINTEND(concurrency-mt-unsafe)

TEST_F(AppDisplayTest, InitWithoutAReachableDisplayRunsHeadless) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const cases[][2] = {{nullptr, nullptr}, {":977", nullptr}, {nullptr, "wayland-977"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(InitAndExit(c[0], c[1]), ::testing::ExitedWithCode(0), "")
        << (c[0] ? c[0] : "-") << " " << (c[1] ? c[1] : "-");
  }
}

}  // namespace
