#include "platform/tcp/address_filter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::tcp::AddressFilter;

TEST(AddressFilter, AdmitsAsTheListIsWritten) {
  struct Case {
    const char* list;
    std::vector<const char*> admitted;
    std::vector<const char*> refused;
  };
  const std::vector<Case> cases = {
      {"", {"127.0.0.1", "::1", "10.9.8.7"}, {}},
      {" ,, \t", {"127.0.0.1", "::1"}, {}},
      {"127.0.0.1", {"127.0.0.1", "::ffff:127.0.0.1"}, {"127.0.0.2", "::1", "", "localhost"}},
      {"::1", {"::1", "0:0:0:0:0:0:0:1"}, {"127.0.0.1", "::2"}},
      {"192.168.1.0/24", {"192.168.1.0", "192.168.1.255"}, {"192.168.0.255", "192.168.2.1"}},
      {"10.0.0.0/8, 172.16.0.0/12", {"10.255.0.1", "172.31.255.255"}, {"11.0.0.1", "172.32.0.0"}},
      {"172.16.0.0/13 fd00::/8", {"172.23.1.1", "fd12::1"}, {"172.24.0.0", "fe80::1"}},
      // A range written with host bits set still means its network.
      {"192.168.1.77/30", {"192.168.1.76", "192.168.1.79"}, {"192.168.1.80", "192.168.1.75"}},
      {"10.1.2.3/32,2001:db8::/127", {"10.1.2.3", "2001:db8::1"}, {"10.1.2.4", "2001:db8::2"}},
      {"0.0.0.0/0", {"1.2.3.4", "255.255.255.255", "::ffff:8.8.8.8"}, {"::1", "fe80::1"}},
      {"::/0", {"::1", "fe80::1", "1.2.3.4"}, {"not an address"}},
      // An IPv4-mapped entry is the IPv4 range it maps.
      {"::ffff:10.0.0.0/104", {"10.200.0.1"}, {"11.0.0.1"}},
      {"2001:DB8::/32", {"2001:db8:ffff::1"}, {"2001:db9::1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("list '") + c.list + "'");
    const AddressFilter f = AddressFilter::Parse(c.list);
    EXPECT_EQ(f.AllowsAll(), c.refused.empty());
    for (const char* ip : c.admitted) EXPECT_TRUE(f.Allows(ip)) << ip;
    for (const char* ip : c.refused) EXPECT_FALSE(f.Allows(ip)) << ip;
  }
  EXPECT_TRUE(AddressFilter().AllowsAll());
}

TEST(AddressFilter, ABadEntryIsNamedInTheError) {
  struct Case {
    const char* list;
    const char* named;
  };
  const std::vector<Case> cases = {
      {"10.0.0.0/33", "'10.0.0.0/33'"},
      {"::/129", "'::/129'"},
      {"10.0.0/8", "'10.0.0/8'"},
      {"10.0.0.1/", "'10.0.0.1/'"},
      {"10.0.0.1/-1", "'10.0.0.1/-1'"},
      {"10.0.0.1/+8", "'10.0.0.1/+8'"},
      {"10.0.0.1/08x", "'10.0.0.1/08x'"},
      {"localhost", "'localhost'"},
      {"1.2.3.4;5.6.7.8", "'1.2.3.4;5.6.7.8'"},
      {"fe80::1%eth0", "'fe80::1%eth0'"},
      {"10.0.0.1 256.1.1.1 bad", "'256.1.1.1'"},  // the first bad one
      {"10.0.0.1/8/8", "'10.0.0.1/8/8'"},
      {"*", "'*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    try {
      AddressFilter::Parse(c.list);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
