// The tests of the forms on screen run on the X display the wrapper started (run_on_xvfb.sh
// --openbox); what the application logs is kept for them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdio>

#include "platform/ui/application.h"
#include "tests/onscreen/onscreen_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  static int qtArgc = 1;
  static char name[] = "tests_onscreen";
  static char* qtArgv[] = {name, nullptr};
  ui::Application::Instance().Init(qtArgc, qtArgv);
  if (ui::Application::Instance().GetBackend().Name() != "qt" ||
      QGuiApplication::platformName() != "xcb") {
    fprintf(stderr, "the Qt backend could not start on an X display\n");
    return 1;
  }
  ui::Application::Instance().SetLogSink(
      [](const std::string& line) { onscreentest::LogLines().push_back(line); });
  return RUN_ALL_TESTS();
}
