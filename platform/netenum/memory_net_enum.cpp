/*
 * Serves a network tree held in memory through the same open, enumerate and close steps as a real
 * provider. Add builds the tree, and a node's index doubles as its id and, as text, its entry's
 * locator. Open turns a locator back into an index and hands out a handle with a cursor, which
 * Enumerate moves along the node's children. One mutex guards the tree, the handles and the log of
 * opens.
 */
#include "platform/netenum/memory_net_enum.h"

#include <charconv>
#include <stdexcept>

namespace platform::netenum {

// Takes no lock itself: the callers hold mu_ already.
MemoryNetEnum::Node& MemoryNetEnum::At(int node) {
  if (node == kTop) return top_;
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size()) {
    throw std::out_of_range("MemoryNetEnum: no node " + std::to_string(node));
  }
  return nodes_[static_cast<size_t>(node)];
}

int MemoryNetEnum::Add(int parent, uint32_t usage, std::string remoteName, std::string provider,
                       std::string comment) {
  std::lock_guard<std::mutex> lock(mu_);
  // As a parent must exist before its children, the tree can have no cycle.
  At(parent);  // throws for an unknown parent before anything changes
  int id = static_cast<int>(nodes_.size());
  Node n;
  n.entry.usage = usage;
  n.entry.remoteName = std::move(remoteName);
  n.entry.provider = std::move(provider);
  n.entry.comment = std::move(comment);
  n.entry.locator = std::to_string(id);
  nodes_.push_back(std::move(n));
  At(parent).children.push_back(id);
  return id;
}

void MemoryNetEnum::FailOpen(int node) {
  std::lock_guard<std::mutex> lock(mu_);
  At(node).failOpen = true;
}

void MemoryNetEnum::FailEnumerate(int node) {
  std::lock_guard<std::mutex> lock(mu_);
  At(node).failEnumerate = true;
}

std::vector<std::string> MemoryNetEnum::Opened() const {
  std::lock_guard<std::mutex> lock(mu_);
  return opened_;
}

size_t MemoryNetEnum::OpenCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_.size();
}

Handle MemoryNetEnum::Open(const Entry* container) {
  std::lock_guard<std::mutex> lock(mu_);
  int node = kTop;
  if (container != nullptr) {
    const std::string& loc = container->locator;
    auto [p, ec] = std::from_chars(loc.data(), loc.data() + loc.size(), node);
    // The whole locator must be a number in range: "", "3x" and "-1" are refused.
    if (ec != std::errc() || p != loc.data() + loc.size() || node < 0 ||
        static_cast<size_t>(node) >= nodes_.size()) {
      return kNoHandle;
    }
  }
  Node& n = At(node);
  if (n.failOpen) return kNoHandle;
  // Like a real provider, a plain connectable resource cannot be enumerated.
  if (node != kTop && (n.entry.usage & kUsageContainer) == 0) return kNoHandle;
  // Only successful opens are logged; the top appears as an empty string.
  opened_.push_back(node == kTop ? std::string() : n.entry.remoteName);
  Handle h = nextHandle_++;
  open_.emplace(h, Cursor{node});
  return h;
}

EnumResult MemoryNetEnum::Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = open_.find(h);
  if (it == open_.end()) return EnumResult::Error;
  Cursor& cur = it->second;
  const Node& n = At(cur.node);
  if (n.failEnumerate) return EnumResult::Error;
  // Tested before the loop, since an exhausted cursor would otherwise take nothing and be reported
  // as MoreData.
  if (cur.next >= n.children.size()) return EnumResult::NoMoreItems;
  size_t used = 0;
  size_t taken = 0;
  while (cur.next < n.children.size()) {
    const Entry& e = nodes_[static_cast<size_t>(n.children[cur.next])].entry;
    size_t sz = EntrySize(e);
    // With children of sizes 40 and 70 and a budget of 100, the first call returns one entry, the
    // second the other, and the third NoMoreItems. Entries are appended to out, which is not
    // cleared.
    if (used + sz > budgetBytes) break;
    used += sz;
    out.push_back(e);
    ++cur.next;
    ++taken;
  }
  // MoreData means the next entry alone exceeds the budget; the cursor has not moved, so a call
  // with a larger budget gets that entry.
  return taken == 0 ? EnumResult::MoreData : EnumResult::Ok;
}

void MemoryNetEnum::Close(Handle h) {
  std::lock_guard<std::mutex> lock(mu_);
  open_.erase(h);
}

}  // namespace platform::netenum
