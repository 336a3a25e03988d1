#pragma once
// The text form of a socket address as the servers show and store it, and the address a
// listener binds.
#include <cstdint>
#include <string>

#include "platform/sys/socket_headers.h"

namespace platform::tcp::detail {

// Dotted IPv4 for IPv4 and IPv4-mapped IPv6 addresses, else the IPv6 text; empty for any
// other family.
std::string AddressText(const sockaddr* addr, socklen_t length);
// Fills `addr` with every local address of IPv4 (or of IPv6, with `v6`) at `port`; its length.
socklen_t AnyAddress(bool v6, uint16_t port, sockaddr_storage& addr);
// The port of an IPv4 or IPv6 address.
uint16_t PortOf(const sockaddr_storage& addr);

}  // namespace platform::tcp::detail
