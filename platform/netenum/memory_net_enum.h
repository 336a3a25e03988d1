#pragma once
// An in-memory network tree behind the enumeration interface, for tests and fixtures.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netenum/net_enum.h"

namespace platform::netenum {

class MemoryNetEnum : public NetEnum {
 public:
  static constexpr int kTop = -1;  // the top of the network, parent of the providers

  // Adds an entry as the last child of node `parent` (kTop: a provider); returns its node
  // number. The entry's locator is set to the node number.
  int Add(int parent, uint32_t usage, std::string remoteName, std::string provider = "",
          std::string comment = "");
  // From now on, opening node `node` (kTop: the top) fails.
  void FailOpen(int node);
  // From now on, enumerating node `node` (kTop: the top) fails with an error.
  void FailEnumerate(int node);

  // Remote names of the containers opened so far, in order ("" for the top).
  std::vector<std::string> Opened() const;
  // Enumerations open at this moment.
  size_t OpenCount() const;

  Handle Open(const Entry* container) override;
  EnumResult Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) override;
  void Close(Handle h) override;

 private:
  struct Node {
    Entry entry;
    std::vector<int> children;
    bool failOpen = false;
    bool failEnumerate = false;
  };
  struct Cursor {
    int node;
    size_t next = 0;
  };
  Node& At(int node);

  mutable std::mutex mu_;
  Node top_;
  std::vector<Node> nodes_;
  std::map<Handle, Cursor> open_;
  Handle nextHandle_ = 1;
  std::vector<std::string> opened_;
};

}  // namespace platform::netenum
