// "Show Net" on in-memory networks: the tree, the log lines and the timing lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/netenum/memory_net_enum.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "server/network_browser.h"
#include "tests/netenum/log_capture.h"
#include "util/cursor.h"

using platform::netenum::Entry;
using platform::netenum::EntrySize;
using platform::netenum::MemoryNetEnum;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::StartsWith;

namespace {

const std::string kDeg = "\xC2\xB0\xC2\xB0";  // the two degree signs after hundredths
constexpr uint32_t kCont = platform::netenum::kUsageContainer;
constexpr uint32_t kConn = platform::netenum::kUsageConnectable;

// A tick source that gives the listed values one after the other.
TickSource Ticks(std::vector<uint32_t> values) {
  auto next = std::make_shared<size_t>(0);
  return [values, next] {
    size_t i = std::min((*next)++, values.size() - 1);
    return values[i];
  };
}

// The tree as "text" lines, two blanks of indent per level, in the tree's own order; "+" marks
// an expanded node that has children.
std::vector<std::string> TreeLines(const ui::TreeView& tree) {
  std::vector<std::string> out;
  for (int i : tree.InTreeOrder()) {
    const auto& n = tree.Nodes()[static_cast<size_t>(i)];
    int depth = 0;
    for (int p = n.parent; p != -1; p = tree.Nodes()[static_cast<size_t>(p)].parent) ++depth;
    out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + n.text +
                  (n.expanded && !n.children.empty() ? " +" : ""));
  }
  return out;
}

// One provider, the workgroup WORKGROUP and three servers with shares and a printer.
struct OneWorkgroup {
  MemoryNetEnum net;
  int provider, wg, pc[3];
  OneWorkgroup() {
    provider = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network", "SMB Network");
    wg = net.Add(provider, kCont, "WORKGROUP", "SMB Network");
    for (int i = 0; i < 3; ++i) {
      std::string server = "\\\\PC" + std::to_string(i + 1);
      pc[i] = net.Add(wg, kCont, server, "SMB Network");
      net.Add(pc[i], kConn, server + "\\share", "SMB Network", "files");
    }
    net.Add(pc[1], 5, "\\\\PC2\\printer", "SMB Network");
  }
};

class ShowNet : public testing::Test {
 protected:
  ui::Form form{"FormVessa"};
  ui::TreeView tree{&form, "trvNetwork"};
  LogCapture log;
};

TEST_F(ShowNet, WithoutNetworkTheTreeStaysEmptyAndOnlyProvidersAreLogged) {
  struct Case {
    const char* what;
    bool provider;
    bool failTop;
    std::vector<std::string> depthLines;
  };
  for (const Case& c :
       {Case{"a provider with nothing under it", true, false, {"[1] SMB Network (11)"}},
        Case{"no provider at all", false, false, {}},
        Case{"the top cannot be opened", true, true, {}}}) {
    SCOPED_TRACE(c.what);
    MemoryNetEnum net;
    if (c.provider) net.Add(MemoryNetEnum::kTop, kCont, "SMB Network", "SMB Network");
    if (c.failTop) net.FailOpen(MemoryNetEnum::kTop);
    log.Mark();
    BitBtn3Click(tree, net, Ticks({100, 130, 130}));
    EXPECT_TRUE(tree.Nodes().empty());
    std::vector<std::string> expected = c.depthLines;
    expected.push_back("esecuzione di GetNetwork: 3" + kDeg);
    expected.push_back("esecuzione di FullExpand: 0\"");
    EXPECT_THAT(log.Lines(), ElementsAreArray(expected));
    EXPECT_EQ(net.OpenCount(), 0u);
  }
}

TEST_F(ShowNet, OneWorkgroupWithThreeServers) {
  OneWorkgroup n;
  // The walk takes 61 s by the clock, the expansion 10 ms.
  BitBtn3Click(tree, n.net, Ticks({1000, 62000, 62010}));
  EXPECT_THAT(TreeLines(tree), ElementsAre("WORKGROUP +", "  \\\\PC1", "  \\\\PC2", "  \\\\PC3"));
  EXPECT_THAT(tree.TopLevel().size(), 1u);
  EXPECT_THAT(log.Lines(),
              ElementsAre("[1] SMB Network (11)", "[2] WORKGROUP (9)", "[3] \\\\PC1 (5)",
                          "[3] \\\\PC2 (5)", "[3] \\\\PC3 (5)", "esecuzione di GetNetwork: 1' 1\"",
                          "esecuzione di FullExpand: 1" + kDeg, "WORKGROUP", "\\\\PC1", "\\\\PC2",
                          "\\\\PC3"));
  // Each container costs one open; shares and printers are never opened; nothing stays open.
  EXPECT_THAT(n.net.Opened(),
              ElementsAre("", "SMB Network", "WORKGROUP", "\\\\PC1", "\\\\PC2", "\\\\PC3"));
  EXPECT_EQ(n.net.OpenCount(), 0u);
}

TEST_F(ShowNet, ShowsTheHourglassWhileWalkingAndTheArrowAfter) {
  // A network whose open of the workgroup notes the cursor shown at that moment.
  struct Spy : MemoryNetEnum {
    std::vector<ui::Cursor> seen;
    platform::netenum::Handle Open(const Entry* c) override {
      seen.push_back(ui::Application::Instance().CurrentCursor());
      return MemoryNetEnum::Open(c);
    }
  } net;
  int p = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  net.Add(p, kCont, "WORKGROUP");
  BitBtn3Click(tree, net);
  ASSERT_EQ(net.seen.size(), 3u);
  for (ui::Cursor c : net.seen) EXPECT_EQ(c, ui::Cursor::HourGlass);
  EXPECT_EQ(ui::Application::Instance().CurrentCursor(), ui::Cursor::Arrow);
  EXPECT_EQ(LastAppCursorCode(), -1);
}

TEST_F(ShowNet, OnlyTheEntriesOfTheFirstBufferAreListed) {
  MemoryNetEnum net;
  int p = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network", "SMB Network");
  int wg = net.Add(p, kCont, "WORKGROUP", "SMB Network");
  std::vector<std::string> servers;
  for (int i = 1; i <= 30; ++i) {
    servers.push_back("\\\\SRV" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    net.Add(wg, kCont, servers.back(), "SMB Network");
  }
  // Each server entry takes 48 + 8*2 + 12*2 + 2 = 90 bytes: 17 of them fit into 1,600.
  Entry probe{kCont, "\\\\SRV01", "SMB Network", "", ""};
  ASSERT_EQ(EntrySize(probe), 90u);
  // A workgroup whose first entry alone is larger than the buffer lists nothing; the walk
  // goes on with the next workgroup.
  int big = net.Add(p, kCont, "BIG", "SMB Network");
  net.Add(big, kCont, "\\\\" + std::string(800, 'X'), "SMB Network");
  net.Add(p, kCont, "LAST", "SMB Network");

  BitBtn3Click(tree, net);
  std::vector<std::string> expected = {"WORKGROUP +"};
  for (int i = 0; i < 17; ++i) expected.push_back("  " + servers[static_cast<size_t>(i)]);
  expected.push_back("BIG");
  expected.push_back("LAST");
  EXPECT_THAT(TreeLines(tree), ElementsAreArray(expected));
  EXPECT_EQ(net.OpenCount(), 0u);
}

TEST_F(ShowNet, ASecondWalkReplacesTheFirstTree) {
  OneWorkgroup first;
  BitBtn3Click(tree, first.net);
  ASSERT_EQ(tree.Nodes().size(), 4u);

  MemoryNetEnum second;
  int p = second.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  int dom = second.Add(p, kCont, "DOMAIN");
  second.Add(dom, kCont, "\\\\DC1");
  log.Mark();
  BitBtn3Click(tree, second);
  EXPECT_THAT(TreeLines(tree), ElementsAre("DOMAIN +", "  \\\\DC1"));
  EXPECT_THAT(log.Lines(), testing::IsSupersetOf({"DOMAIN", "\\\\DC1"}));
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("PC"), std::string::npos);
}

TEST_F(ShowNet, UsagesOneAndFiveAloneAreSkippedAndUsageThreeIsDescendedInto) {
  MemoryNetEnum net;
  int p = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  int wg = net.Add(p, kCont, "WORKGROUP");
  int mixed = net.Add(wg, kConn | kCont, "\\\\MIXED");  // usage 3
  net.Add(mixed, kCont, "\\\\MIXED\\inner");
  net.Add(wg, kConn, "\\\\WG\\share");                                             // 1: skipped
  net.Add(wg, kConn | platform::netenum::kUsageNoLocalDevice, "\\\\WG\\printer");  // 5
  net.Add(wg, kCont | platform::netenum::kUsageNoLocalDevice, "\\\\SIX");          // 6
  net.Add(wg, 0, "\\\\PLAIN");  // usage 0: listed, cannot be opened, no children
  net.Add(wg, kCont, "");       // no name: logged, no node, not walked into
  log.Mark();
  BitBtn3Click(tree, net);
  EXPECT_THAT(TreeLines(tree), ElementsAre("WORKGROUP +", "  \\\\MIXED +", "    \\\\MIXED\\inner",
                                           "  \\\\SIX", "  \\\\PLAIN"));
  auto lines = log.Lines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_THAT(
      std::vector<std::string>(lines.begin(), lines.begin() + 7),
      ElementsAre("[1] SMB Network (11)", "[2] WORKGROUP (9)", "[3] \\\\MIXED (7)",
                  "[4] \\\\MIXED\\inner (13)", "[3] \\\\SIX (5)", "[3] \\\\PLAIN (7)", "[3]  (0)"));
}

TEST_F(ShowNet, AContainerThatFailsHasNoChildrenAndTheWalkGoesOn) {
  OneWorkgroup n;
  int other = n.net.Add(n.provider, kCont, "OTHER");
  n.net.Add(other, kCont, "\\\\HIDDEN");
  n.net.FailOpen(n.pc[0]);
  n.net.FailEnumerate(other);
  BitBtn3Click(tree, n.net);
  EXPECT_THAT(TreeLines(tree),
              ElementsAre("WORKGROUP +", "  \\\\PC1", "  \\\\PC2", "  \\\\PC3", "OTHER"));
  EXPECT_EQ(n.net.OpenCount(), 0u);
}

TEST(FormatElapsed, GivesTheCompactText) {
  struct Case {
    int32_t ms;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "0\""},
      {5, "0\""},
      {4, "0\""},
      {6, "1" + kDeg},
      {9, "1" + kDeg},
      {10, "1" + kDeg},
      {15, "2" + kDeg},
      {25, "2" + kDeg},
      {990, "99" + kDeg},
      {995, "1\" 0" + kDeg},
      {1000, "1\" 0" + kDeg},
      {12340, "12\" 34" + kDeg},
      {61000, "1' 1\""},
      {59999, "1' 0\""},
      {3600000, "1h 0'"},
      {3725000, "1h 2'"},
      {-500, "0\""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatElapsed(c.ms), c.text) << c.ms << " ms";
}

}  // namespace
