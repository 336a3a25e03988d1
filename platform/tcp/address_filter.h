#pragma once
// A list of IPv4/IPv6 addresses and CIDR ranges that peers are checked against.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::tcp {

class AddressFilter {
 public:
  // Entries separated by commas and/or blanks; empty text: everyone is allowed.
  // Throws std::invalid_argument naming the first bad entry.
  static AddressFilter Parse(std::string_view list);
  bool AllowsAll() const;
  // `ip` is numeric address text as the TCP layer reports peers ("127.0.0.1", "::1"; an
  // IPv4-mapped IPv6 address counts as its IPv4 address).
  bool Allows(std::string_view ip) const;

 private:
  struct Range {
    std::array<uint8_t, 16> bytes{};  // IPv4 as its mapped IPv6 form
    int prefix = 128;
  };
  std::vector<Range> ranges_;
};

}  // namespace platform::tcp
