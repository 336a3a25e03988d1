/*
 * Converts between socket address structures and the text, length and port that callers work with.
 * The family field decides which structure the bytes are read as.
 */
#include "platform/tcp/address_text.h"

#include <cstring>

namespace platform::tcp::detail {

std::string AddressText(const sockaddr* addr, socklen_t length) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (addr->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    // An IPv4 peer on an IPv6 socket arrives as ::ffff:a.b.c.d; its last four bytes are the IPv4
    // address, already in network order.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      in_addr v4{};
      std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, sizeof v4);
      if (inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
    } else if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
      return text;
    }
  }
  return {};
}

socklen_t AnyAddress(bool v6, uint16_t port, sockaddr_storage& addr) {
  // Zeroing also clears the IPv6 flow label and scope, which are not set below.
  addr = {};
  if (!v6) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(port);
    // The length of the structure in use, not of the larger sockaddr_storage.
    return sizeof *v4;
  }
  auto* any = reinterpret_cast<sockaddr_in6*>(&addr);
  any->sin6_family = AF_INET6;
  any->sin6_addr = in6addr_any;
  any->sin6_port = htons(port);
  return sizeof *any;
}

uint16_t PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  // Anything but AF_INET is read as IPv6, so the caller must pass one of the two.
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
}

}  // namespace platform::tcp::detail
