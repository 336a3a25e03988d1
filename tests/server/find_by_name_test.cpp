// The identification by name over folds a request line long: searched on a copy with the lock
// released, it gives what a search under the lock gives, also while other requests change the
// folds meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/request_ops.h"
#include "tests/server/server_fixture.h"

namespace {

constexpr size_t kFold = 16350;

// A fold of a's that holds `name` at its end when `holds` is set.
std::string Fold(const std::string& name, bool holds) {
  std::string f(kFold, 'a');
  if (holds) f.replace(f.size() - name.size(), name.size(), name);
  return f;
}

class FindByName : public servertest::LoggedTest {
 protected:
  // Runs fn(table) in one step of the registry.
  template <class Fn>
  void Edit(Fn fn) {
    registry.With([&](TableTransaction& tx) { fn(tx.table()); });
  }
  // The slot the bracket form yields in a step of the registry, -1 for none.
  int Found(const std::string& name) {
    return registry.With([&](TableTransaction& tx) {
      RequestValues v;
      return FindClient(tx, v, " " + name + "[rest") ? v.index : -1;
    });
  }
  // The same under the lock throughout.
  int FoundUnderLock(const std::string& name) {
    return registry.With([&](TableTransaction& tx) {
      RequestValues v;
      return FindClient(tx.table(), v, " " + name + "[rest") ? v.index : -1;
    });
  }

  ClientRegistry registry;
};

TEST_F(FindByName, TheFirstSlotWhoseFoldHoldsTheNameAsUnderTheLock) {
  const std::string name = std::string(300, 'a') + "ORVOTEC";
  struct Case {
    std::vector<int> holding;  // slots whose fold holds the name; the other 35 slots do not
    int expect;
  } cases[] = {{{}, -1}, {{0}, 0}, {{35}, 35}, {{7, 3, 20}, 3}};
  for (const Case& c : cases) {
    Edit([&](ClientTable& t) {
      for (int i = 0; i < kSlotCount - 1; ++i) {
        const bool holds = std::find(c.holding.begin(), c.holding.end(), i) != c.holding.end();
        t.slots[i].fold = Fold(name, holds);
      }
    });
    EXPECT_EQ(Found(name), c.expect);
    EXPECT_EQ(FoundUnderLock(name), c.expect) << "under the lock";
  }
  // A fold shorter than the name cannot hold it, a free slot never matches.
  Edit([](ClientTable& t) {
    t.ResetAll();
    for (int i = 10; i < 20; ++i) t.slots[i].fold = Fold("ORVOTEC", false);
    t.slots[4].fold = "ORVOTE";
    t.slots[15].fold = Fold("ORVOTEC", true);
  });
  EXPECT_EQ(Found("ORVOTEC"), 15);
}

// One slot's fold changes under the lock while searches run: each search's answer must be
// right for the table as it is when the search returns, with the lock held again.
TEST_F(FindByName, AFoldThatChangesDuringTheSearchIsNotMissedNorReportedStale) {
  const std::string name = "needle-in-fold";
  Edit([&](ClientTable& t) {
    for (int i = 0; i < kSlotCount - 1; ++i) t.slots[i].fold = Fold(name, false);
  });
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int n = 0; !stop.load(); ++n) {
      Edit([&](ClientTable& t) {
        t.slots[9].fold = Fold(name, n % 2 == 0);
        t.slots[30].fold = Fold(name, n % 3 == 0);
      });
    }
  });
  for (int r = 0; r < 300; ++r) {
    const auto [found, expect] = registry.With([&](TableTransaction& tx) {
      RequestValues v;
      const int yielded = FindClient(tx, v, " " + name + "[") ? v.index : -1;
      // The table as it is now, with the lock held again.
      int first = -1;
      for (int i = kSlotCount - 1; i >= 0; --i)
        if (tx.table().slots[i].fold.find(name) != std::string::npos) first = i;
      return std::pair{yielded, first};
    });
    ASSERT_EQ(found, expect) << "search " << r;
  }
  stop = true;
  changer.join();
}

}  // namespace
