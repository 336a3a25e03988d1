// Which addresses the status list shows, from a given resolver answer and interface list.
#include "server/status_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::sys::InterfaceAddress;
using List = std::vector<std::string>;

const InterfaceAddress kLo{"lo", "127.0.0.1", true};
const InterfaceAddress kEth{"eth0", "192.168.1.20", false};
const InterfaceAddress kWlan{"wlan0", "10.0.0.5", false};

TEST(StatusAddresses, TheInterfacesReplaceAResolverAnswerOfLoopbackOnly) {
  struct Case {
    const char* name;
    List resolved;
    std::vector<InterfaceAddress> up;
    List shown;
  };
  const Case cases[] = {
      {"stock machine: the name maps to 127.0.1.1",
       {"127.0.1.1"},
       {kLo, kEth},
       {"192.168.1.20", "127.0.0.1"}},
      {"loopback last, the system's order kept",
       {"127.0.0.1"},
       {kLo, kWlan, kEth},
       {"10.0.0.5", "192.168.1.20", "127.0.0.1"}},
      {"an address on two interfaces is shown once",
       {"127.0.1.1", "127.0.0.1"},
       {kEth, kLo, {"br0", "192.168.1.20", false}},
       {"192.168.1.20", "127.0.0.1"}},
      {"a real address from the resolver stands", {"192.168.1.20"}, {kLo, kWlan}, {"192.168.1.20"}},
      {"a mixed answer stands, in its order",
       {"127.0.1.1", "10.0.0.5"},
       {kLo, kEth},
       {"127.0.1.1", "10.0.0.5"}},
      {"only loopback is up: the resolver's answer stands", {"127.0.1.1"}, {kLo}, {"127.0.1.1"}},
      {"no interfaces listed", {"127.0.1.1"}, {}, {"127.0.1.1"}},
      {"no resolver answer stays empty (NO IP)", {}, {kLo, kEth}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusAddresses(c.resolved, c.up), c.shown) << c.name;
  }
}

TEST(StatusAddresses, LoopbackIsTheWhole127Network) {
  for (const char* a : {"127.0.0.1", "127.0.1.1", "127.255.255.254"}) {
    EXPECT_TRUE(platform::sys::IsLoopbackIPv4(a)) << a;
  }
  for (const char* a : {"126.255.255.255", "128.0.0.1", "10.127.0.1", "", "localhost", "::1"}) {
    EXPECT_FALSE(platform::sys::IsLoopbackIPv4(a)) << a;
  }
}

}  // namespace
