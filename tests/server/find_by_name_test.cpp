// The identification by name over folds a request line long: searched on a copy with the lock
// released, it gives what a search under the lock gives, also while other requests change the
// folds meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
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
  void SetUp() override {
    LoggedTest::SetUp();
    t.ResetAll();
  }
  // The slot the bracket form yields with the lock given, -1 for none.
  int Found(const std::string& name) {
    TableLock lock(lockvars);
    RequestValues v;
    const bool yields = FindClient(t, v, " " + name + "[rest", &lock);
    EXPECT_TRUE(lock.owns_lock());
    return yields ? v.index : -1;
  }

  ClientTable t;
  std::mutex lockvars;
};

TEST_F(FindByName, TheFirstSlotWhoseFoldHoldsTheNameAsUnderTheLock) {
  const std::string name = std::string(300, 'a') + "ORVOTEC";
  struct Case {
    std::vector<int> holding;  // slots whose fold holds the name; the other 35 slots do not
    int expect;
  } cases[] = {{{}, -1}, {{0}, 0}, {{35}, 35}, {{7, 3, 20}, 3}};
  for (const Case& c : cases) {
    for (int i = 0; i < kSlotCount - 1; ++i) {
      const bool holds = std::find(c.holding.begin(), c.holding.end(), i) != c.holding.end();
      t.slots[i].fold = Fold(name, holds);
    }
    EXPECT_EQ(Found(name), c.expect);
    RequestValues v;
    EXPECT_EQ(FindClient(t, v, " " + name + "[rest") ? v.index : -1, c.expect) << "no lock";
  }
  // A fold shorter than the name cannot hold it, a free slot never matches.
  t.ResetAll();
  for (int i = 10; i < 20; ++i) t.slots[i].fold = Fold("ORVOTEC", false);
  t.slots[4].fold = "ORVOTE";
  t.slots[15].fold = Fold("ORVOTEC", true);
  EXPECT_EQ(Found("ORVOTEC"), 15);
}

// One slot's fold changes under the lock while searches run: each search's answer must be
// right for the table as it is when the search returns, with the lock held again.
TEST_F(FindByName, AFoldThatChangesDuringTheSearchIsNotMissedNorReportedStale) {
  const std::string name = "needle-in-fold";
  for (int i = 0; i < kSlotCount - 1; ++i) t.slots[i].fold = Fold(name, false);
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int n = 0; !stop.load(); ++n) {
      std::lock_guard<std::mutex> lock(lockvars);
      t.slots[9].fold = Fold(name, n % 2 == 0);
      t.slots[30].fold = Fold(name, n % 3 == 0);
    }
  });
  for (int r = 0; r < 300; ++r) {
    TableLock lock(lockvars);
    RequestValues v;
    const int found = FindClient(t, v, " " + name + "[", &lock) ? v.index : -1;
    int expect = -1;
    for (int i = kSlotCount - 1; i >= 0; --i)
      if (t.slots[i].fold.find(name) != std::string::npos) expect = i;
    ASSERT_EQ(found, expect) << "search " << r;
  }
  stop = true;
  changer.join();
}

}  // namespace
