// Whether a dotted IPv4 address lies in 127.0.0.0/8: the same on every system.
#include <string>

#include "platform/sys/interfaces.h"
#include "platform/sys/socket_headers.h"

namespace platform::sys {

bool IsLoopbackIPv4(const std::string& dotted) {
  in_addr a{};
  if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace platform::sys
