#include "platform/tcp/address_filter.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::tcp {
namespace {

constexpr int kIPv4InMappedBits = 96;

// The address as 16 bytes (IPv4 mapped) and whether it was written as IPv4.
std::optional<std::pair<std::array<uint8_t, 16>, bool>> ParseAddress(const std::string& text) {
  std::array<uint8_t, 16> out{};
  in_addr v4;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return std::make_pair(out, true);
  }
  in6_addr v6;
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return std::make_pair(out, false);
  }
  return std::nullopt;
}

bool SamePrefix(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

}  // namespace

AddressFilter AddressFilter::Parse(std::string_view list) {
  AddressFilter f;
  size_t i = 0;
  while (i < list.size()) {
    if (list[i] == ',' || list[i] == ' ' || list[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = list.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = list.size();
    const std::string entry(list.substr(i, end - i));
    i = end;
    const size_t slash = entry.find('/');
    const auto address = ParseAddress(entry.substr(0, slash));
    if (!address) throw std::invalid_argument("bad address entry '" + entry + "'");
    Range r{address->first, 128};
    const int width = address->second ? 32 : 128;
    if (slash != std::string::npos) {
      const std::string bits = entry.substr(slash + 1);
      if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != bits.npos ||
          std::stoi(bits) > width)
        throw std::invalid_argument("bad address entry '" + entry + "'");
      r.prefix = std::stoi(bits) + (width == 32 ? kIPv4InMappedBits : 0);
    }
    f.ranges_.push_back(r);
  }
  return f;
}

bool AddressFilter::AllowsAll() const {
  return ranges_.empty();
}

bool AddressFilter::Allows(std::string_view ip) const {
  if (ranges_.empty()) return true;
  const auto address = ParseAddress(std::string(ip));
  if (!address) return false;
  for (const Range& r : ranges_)
    if (SamePrefix(address->first, r.bytes, r.prefix)) return true;
  return false;
}

}  // namespace platform::tcp
