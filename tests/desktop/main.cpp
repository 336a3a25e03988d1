// The desktop tests run on the X display the wrapper started (on_desktop.sh); what the
// application logs is kept for them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdio>

#include "platform/ui/application.h"
#include "tests/desktop/desktop_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  static int qtArgc = 1;
  static char name[] = "tests_desktop";
  static char* qtArgv[] = {name, nullptr};
  ui::Application::Instance().Init(qtArgc, qtArgv);
  if (ui::Application::Instance().GetBackend().Name() != "qt" ||
      QGuiApplication::platformName() != "xcb") {
    fprintf(stderr, "the Qt backend could not start on an X display\n");
    return 1;
  }
  ui::Application::Instance().SetLogSink(
      [](const std::string& line) { desktoptest::LogLines().push_back(line); });
  return RUN_ALL_TESTS();
}
