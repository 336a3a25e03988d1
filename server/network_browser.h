#pragma once
// "Show Net": walks the network neighbourhood into the tree view and logs the walk with its
// durations. The walk itself (WalkNetwork) waits up to the network's time-outs: the window runs
// it on a worker and hands the result to ShowNetworkWalk on the UI thread. Never call it from a
// connection thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/netenum/net_enum.h"
#include "platform/ui/controls.h"

// An elapsed time in milliseconds as compact text: "1h 2'", "1' 1\"", "12\" 34°°", "99°°",
// "0\"" (hundredths rounded half to even).
std::string FormatElapsed(int32_t ms);

// Lists the entries of `lpNetResource` (null: the top of the network) under tree node `it`
// (-1: none) and walks into each container; `level` is the caller's depth (0 at the top).
// Plain shares and printers are skipped (WalkSkips); the top call's entries get no node of their
// own, so their children become top-level nodes. Only the entries that fit into one
// 1,600-byte enumeration are listed. Every failure ends its branch silently.
void GetNetwork(ui::TreeView& tree, platform::netenum::NetEnum& net, int it,
                const platform::netenum::Entry* lpNetResource, int level);

// Milliseconds of a monotonic clock; the walk's two timing lines are differences of it.
using TickSource = std::function<uint32_t()>;
uint32_t TickCountMs();

// What a walk found: the nodes in the order they were added (a node's parent comes before it,
// -1: a top-level node) and the tick at which the walk ended.
struct NetworkWalk {
  struct Node {
    int parent = -1;
    std::string text;
  };
  std::vector<Node> nodes;
  uint32_t end = 0;
};

// The walk from the top into a tree of its own, logging its entry lines as it goes and then the
// "esecuzione di GetNetwork: " line. Any thread but a connection thread; touches no form.
NetworkWalk WalkNetwork(platform::netenum::NetEnum& net, const TickSource& ticks);
// UI thread: `tree` rebuilt from the walk, fully expanded; then the "esecuzione di FullExpand: "
// line (counted from the walk's end) and every node's text in tree order.
void ShowNetworkWalk(ui::TreeView& tree, const NetworkWalk& walk, const TickSource& ticks);

// The whole walk on the calling thread, as the window's worker and the UI thread run it
// together: the hourglass, an empty tree, WalkNetwork, ShowNetworkWalk, the arrow again.
void BitBtn3Click(ui::TreeView& tree, platform::netenum::NetEnum& net,
                  const TickSource& ticks = TickCountMs);
