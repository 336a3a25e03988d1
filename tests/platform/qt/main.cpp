// The Qt binding tests run on the offscreen platform unless another is asked for, with the
// forms' design geometry on screen (a layout scale of 1), unless KORVATH_TEST_FONT_SCALE asks
// for the scale the desktop's font gives, as the program runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/qt/qt_backend.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The environment is set here, before any thread of the tests starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe)
  static int qtArgc = 1;
  static char name[] = "tests_platform_qt";
  static char* qtArgv[] = {name, nullptr};
  ui::Application::Instance().Init(qtArgc, qtArgv);
  if (ui::Application::Instance().GetBackend().Name() != "qt") {
    fprintf(stderr, "the Qt backend could not start\n");
    return 1;
  }
  if (!getenv("KORVATH_TEST_FONT_SCALE")) ui::qt::Running()->SetLayoutScale(1.0);
  return RUN_ALL_TESTS();
}
