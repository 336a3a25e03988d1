#pragma once
// The list of peers a server admits: IPv4 and IPv6 addresses and CIDR ranges ("192.168.1.0/24",
// "fd00::/8", "10.1.2.3"). Entries are separated by commas and/or blanks. An empty list admits
// everyone. An IPv4 peer that arrives as an IPv4-mapped IPv6 address is judged as its IPv4
// address, and an IPv4-mapped entry ("::ffff:10.0.0.0/104") as the IPv4 range it maps.
//
// Immutable once parsed; Allows() may be called from any thread at once.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::tcp {

class AddressFilter {
 public:
  // Admits everyone, like Parse("").
  AddressFilter() = default;

  // Throws std::invalid_argument naming the first bad entry ("'10.0.0.0/33' is not an address
  // or range").
  static AddressFilter Parse(std::string_view list);
  bool AllowsAll() const { return ranges_.empty(); }
  // `ip` is numeric address text as the TCP layer reports peers ("127.0.0.1", "::1"). Text that
  // is no address is never allowed by a non-empty list.
  bool Allows(std::string_view ip) const;

 private:
  // Every address is kept as 16 bytes, IPv4 as its IPv4-mapped form, so one range test serves
  // both families.
  struct Range {
    std::array<uint8_t, 16> net{};
    int prefix = 0;  // leading bits that must match, 0 to 128
  };
  std::vector<Range> ranges_;
};

}  // namespace platform::tcp
