// The tests' main where the process must end without its static destructors (on Windows;
// platform/sys/process_end.h says why): a lookup or worker that a test abandoned may be ending
// just then, and the process would hang at its end instead of giving the suite's result.
#include <gtest/gtest.h>

#include "platform/sys/process_end.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (platform::sys::EndMustSkipStaticDestructors()) platform::sys::EndNow(result);
  return result;
}
