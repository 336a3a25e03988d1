/*
 * Parses a list of addresses and CIDR ranges and tests peers against it. Parse and Allows both go
 * through ParseAddress, which brings either family to 16 bytes, so PrefixMatches compares one form
 * only. The ranges are tried in order and the first match admits the peer.
 */
#include "platform/tcp/address_filter.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/sys/socket_headers.h"

namespace platform::tcp {
namespace {

using Bytes = std::array<uint8_t, 16>;

// IPv4-mapped addresses are ::ffff:a.b.c.d: the IPv4 bits start at bit 96.
constexpr int kMappedPrefix = 96;

// The address as 16 bytes, IPv4 mapped into IPv6; nothing for text that is no address. A
// zone ("fe80::1%eth0") is not accepted.
std::optional<Bytes> ParseAddress(const std::string& text, bool& isV4) {
  Bytes out{};
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    isV4 = true;
    return out;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    isV4 = false;
    return out;
  }
  return std::nullopt;
}

// A prefix length of plain decimal digits, at most `max`.
std::optional<int> ParsePrefix(std::string_view text, int max) {
  // Three digits keep the value at 999 or less, so the sum below cannot overflow.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

bool PrefixMatches(const Bytes& a, const Bytes& b, int prefix) {
  const size_t whole = static_cast<size_t>(prefix / 8);
  if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
  const int rest = prefix % 8;
  if (rest == 0) return true;
  // An IPv4 /20 is stored as 116: 14 whole bytes, then 4 bits under the mask 0xf0. With 128 the
  // function has returned before it could read a byte past the end.
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool IsSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t';
}

}  // namespace

AddressFilter AddressFilter::Parse(std::string_view list) {
  AddressFilter filter;
  size_t i = 0;
  while (i < list.size()) {
    if (IsSeparator(list[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < list.size() && !IsSeparator(list[end])) ++end;
    const std::string entry(list.substr(i, end - i));
    i = end;

    const size_t slash = entry.find('/');
    bool isV4 = false;
    // Without a slash, substr takes the whole entry.
    std::optional<Bytes> net = ParseAddress(entry.substr(0, slash), isV4);
    std::optional<int> prefix;
    if (net) {
      const int max = isV4 ? 32 : 128;
      prefix = slash == std::string::npos ? max : ParsePrefix(entry.substr(slash + 1), max);
    }
    if (!prefix) {
      throw std::invalid_argument("'" + entry + "' is not an address or range");
    }
    filter.ranges_.push_back({*net, isV4 ? *prefix + kMappedPrefix : *prefix});
  }
  return filter;
}

bool AddressFilter::Allows(std::string_view ip) const {
  if (AllowsAll()) return true;
  bool isV4 = false;
  const std::optional<Bytes> peer = ParseAddress(std::string(ip), isV4);
  if (!peer) return false;
  for (const Range& r : ranges_) {
    if (PrefixMatches(*peer, r.net, r.prefix)) return true;
  }
  return false;
}

}  // namespace platform::tcp
