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

}  // namespace platform::tcp::detail
