#pragma once
// The system's own error codes of a failed accept and the kinds the listener must sort them
// into: one table per system (tcp_accept_errors_posix_test.cpp: errno values;
// tcp_accept_errors_win32_test.cpp: WSA codes), checked by tcp_accept_errors_test.cpp.
#include <vector>

#include "platform/tcp/accept_errors.h"

namespace tcptest {

struct AcceptErrorCase {
  int code;
  platform::tcp::AcceptError kind;
  const char* name;
};

std::vector<AcceptErrorCase> SystemAcceptErrorCases();

}  // namespace tcptest
