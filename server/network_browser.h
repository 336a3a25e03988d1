#pragma once
// "Show Net": walks the network neighbourhood into the tree view and logs the walk with its
// durations. Runs on the UI thread and blocks it until the walk ends; never call it from a
// connection thread (an SMB walk waits up to the library's time-outs).
#include <cstdint>
#include <functional>
#include <string>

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

// Rebuilds the tree from a fresh walk under the hourglass, fully expanded, and logs the two
// timing lines and every node's text in tree order.
void BitBtn3Click(ui::TreeView& tree, platform::netenum::NetEnum& net,
                  const TickSource& ticks = TickCountMs);
