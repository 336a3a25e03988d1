// Show Net on the network providers of Windows. Under wine the machine has no network:
// WNetOpenEnumW of the whole network fails with ERROR_NO_NETWORK (1222), and the walk shows the
// empty network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netenum/application_net_enum.h"
#include "platform/netenum/win32/wnet_net_enum.h"
#include "platform/ui/controls.h"
#include "server/network_browser.h"
#include "tests/netenum/log_capture.h"

namespace {

using platform::netenum::EnumResult;
using platform::netenum::kNoHandle;
using platform::netenum::WNetNetEnum;
using testing::ElementsAre;
using testing::StartsWith;

constexpr unsigned long kErrorNoNetwork = 1222;

TEST(WNetNetEnum, WithoutANetworkTheTopCannotBeOpenedAndSaysWhy) {
  WNetNetEnum net;
  const auto top = net.Open(nullptr);
  if (top != kNoHandle) {
    net.Close(top);
    GTEST_SKIP() << "this machine has a network";
  }
  EXPECT_EQ(net.LastError(), kErrorNoNetwork);
  std::vector<platform::netenum::Entry> out;
  EXPECT_EQ(net.Enumerate(top, 1600, out), EnumResult::Error);
  EXPECT_TRUE(out.empty());
  net.Close(top);  // harmless
}

TEST(WNetNetEnum, ShowNetWithoutANetworkGivesTheEmptyTree) {
  WNetNetEnum probe;
  const auto top = probe.Open(nullptr);
  probe.Close(top);
  if (top != kNoHandle) GTEST_SKIP() << "this machine has a network";
  ui::Form form{"FormVessa"};
  ui::TreeView tree{&form, "trvNetwork"};
  LogCapture log;
  BitBtn3Click(tree, platform::netenum::ApplicationNetEnum());
  EXPECT_TRUE(tree.Nodes().empty());
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("esecuzione di GetNetwork: "),
                                       StartsWith("esecuzione di FullExpand: ")));
}

}  // namespace
