#include "server/network_browser.h"

#include <chrono>
#include <vector>

#include "util/cursor.h"
#include "util/log.h"

using platform::netenum::Entry;
using platform::netenum::EnumResult;
using platform::netenum::EnumScope;
using platform::netenum::kWalkBufferBytes;

std::string FormatElapsed(int32_t ms) {
  // Hundredths of a second: ms / 10, a value exactly halfway going to the even neighbour.
  int64_t q = ms / 10;
  int64_t r = ms % 10;
  if (r < 0) r = -r;
  if (r > 5 || (r == 5 && q % 2 != 0)) q += ms < 0 ? -1 : 1;
  const int64_t cs = q;
  const int64_t hours = cs / 360000;
  const int64_t minutes = (cs % 360000) / 6000;
  const int64_t seconds = (cs % 6000) / 100;
  const int64_t hundredths = cs % 100;
  const std::string degrees = "\xC2\xB0\xC2\xB0";
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "'";
  if (minutes > 0) return std::to_string(minutes) + "' " + std::to_string(seconds) + "\"";
  if (seconds > 0) {
    return std::to_string(seconds) + "\" " + std::to_string(hundredths) + degrees;
  }
  if (hundredths > 0) return std::to_string(hundredths) + degrees;
  return "0\"";
}

void GetNetwork(ui::TreeView& tree, platform::netenum::NetEnum& net, int it,
                const Entry* lpNetResource, int level) {
  ++level;
  EnumScope en(net, lpNetResource);
  if (!en.IsOpen()) return;
  std::vector<Entry> entries;
  if (en.Enumerate(kWalkBufferBytes, entries) != EnumResult::Ok) return;
  for (const Entry& e : entries) {
    if (platform::netenum::WalkSkips(e)) continue;
    const std::string& name = e.remoteName;
    int node = it;
    if (lpNetResource != nullptr && !name.empty()) node = tree.AddChild(it, name);
    SaveErr(platform::netenum::WalkLogLine(level, name));
    if (!name.empty()) GetNetwork(tree, net, node, &e, level);
  }
}

uint32_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

int32_t Elapsed(uint32_t from, uint32_t to) {
  return static_cast<int32_t>(to - from);
}

}  // namespace

NetworkWalk WalkNetwork(platform::netenum::NetEnum& net, const TickSource& ticks) {
  ui::TreeView tree(nullptr, "walk");  // a model of no form: no backend ever sees it
  NetworkWalk walk;
  const uint32_t start = ticks();
  GetNetwork(tree, net, -1, nullptr, 0);
  walk.end = ticks();
  SaveErr("esecuzione di GetNetwork: " + FormatElapsed(Elapsed(start, walk.end)));
  walk.nodes.reserve(tree.Nodes().size());
  for (const ui::TreeView::Node& n : tree.Nodes()) walk.nodes.push_back({n.parent, n.text});
  return walk;
}

void ShowNetworkWalk(ui::TreeView& tree, const NetworkWalk& walk, const TickSource& ticks) {
  tree.Clear();
  // Added in the walk's order, each node gets the index it had there.
  for (const NetworkWalk::Node& n : walk.nodes) tree.AddChild(n.parent, n.text);
  tree.FullExpand();
  const uint32_t end = ticks();
  SaveErr("esecuzione di FullExpand: " + FormatElapsed(Elapsed(walk.end, end)));
  for (int i : tree.InTreeOrder()) SaveErr(tree.Nodes()[static_cast<size_t>(i)].text);
}

void BitBtn3Click(ui::TreeView& tree, platform::netenum::NetEnum& net, const TickSource& ticks) {
  HourGlassCursor busy;
  tree.Clear();
  ShowNetworkWalk(tree, WalkNetwork(net, ticks), ticks);
}
