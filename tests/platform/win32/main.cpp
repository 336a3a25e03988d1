// The Win32 binding tests run the application on the Win32 backend, as Korvath.exe does.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/sys/process_end.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery, at build time) needs no desktop.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  static int uiArgc = 1;
  static char name[] = "tests_platform_win32.exe";
  static char* uiArgv[] = {name, nullptr};
  ui::Application::Instance().Init(uiArgc, uiArgv);
  if (ui::Application::Instance().GetBackend().Name() != "win32") {
    std::fprintf(stderr, "the Win32 backend could not start\n");
    return 1;
  }
  platform::sys::EndNow(RUN_ALL_TESTS());  // as Korvath.exe ends (platform/sys/process_end.h)
}
