#pragma once
// The text form of a socket address as the servers show and store it.
#include <string>

#include "platform/tcp/socket_headers.h"

namespace platform::tcp::detail {

// Dotted IPv4 for IPv4 and IPv4-mapped IPv6 addresses, else the IPv6 text; empty for any
// other family.
std::string AddressText(const sockaddr* addr, socklen_t length);

}  // namespace platform::tcp::detail
