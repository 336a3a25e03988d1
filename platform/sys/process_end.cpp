/*
 * Waits, flushes the C++ streams before the C ones they may write through, then ends without
 * cleanup.
 */
#include "platform/sys/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/sys/background_threads.h"

namespace platform::sys {

void EndNow(int code) {
  AwaitBackgroundThreads(kEndWaitForBackground);
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace platform::sys
