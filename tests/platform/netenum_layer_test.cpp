// The enumeration layer itself: how entries count against the budget and the in-memory tree's
// results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netenum/memory_net_enum.h"

using namespace platform::netenum;
using testing::ElementsAre;

namespace {

std::vector<std::string> Names(const std::vector<Entry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.remoteName);
  return out;
}

TEST(NetEnumSize, CountsTheRecordAndEveryTextInUtf16) {
  struct Case {
    std::string text;
    size_t utf16, chars;
  };
  for (const Case& c : std::vector<Case>{{"", 0, 0},
                                         {"\\\\PC1", 5, 5},
                                         {"Caf\xC3\xA9", 4, 4},       // é: one unit
                                         {"\xE2\x82\xAC", 1, 1},      // €: one unit
                                         {"\xF0\x9F\x98\x80", 2, 1},  // an emoji: two
                                         {"a\xFF"
                                          "b",
                                          3, 3},                 // a stray byte: one
                                         {"\xE2\x82", 2, 2}}) {  // cut short
    EXPECT_EQ(Utf16Length(c.text), c.utf16) << c.text;
    EXPECT_EQ(CharLength(c.text), c.chars) << c.text;
  }
  EXPECT_EQ(EntrySize(Entry{2, "\\\\PC1", "SMB Network", "", ""}), 48u + 12 + 24 + 2);
  EXPECT_EQ(EntrySize(Entry{}), 54u);
  // The locator is the backend's own and costs nothing.
  EXPECT_EQ(EntrySize(Entry{2, "x", "", "", std::string(500, 'L')}), 48u + 4 + 2 + 2);
}

TEST(MemoryNetEnum, OneCallReturnsWhatFitsAndTheNextCallTheRest) {
  MemoryNetEnum net;
  int wg = net.Add(MemoryNetEnum::kTop, kUsageContainer, "WG");
  for (const char* n : {"\\\\A", "\\\\B", "\\\\C"}) net.Add(wg, kUsageContainer, n);
  Entry wgEntry{kUsageContainer, "WG", "", "", std::to_string(wg)};
  const size_t one = EntrySize(Entry{kUsageContainer, "\\\\A", "", "", ""});  // 58

  Handle h = net.Open(&wgEntry);
  ASSERT_NE(h, kNoHandle);
  std::vector<Entry> out;
  EXPECT_EQ(net.Enumerate(h, one - 1, out), EnumResult::MoreData);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(net.Enumerate(h, 2 * one + 1, out), EnumResult::Ok);
  EXPECT_THAT(Names(out), ElementsAre("\\\\A", "\\\\B"));
  out.clear();
  EXPECT_EQ(net.Enumerate(h, 1600, out), EnumResult::Ok);
  EXPECT_THAT(Names(out), ElementsAre("\\\\C"));
  EXPECT_EQ(net.Enumerate(h, 1600, out), EnumResult::NoMoreItems);
  EXPECT_EQ(net.OpenCount(), 1u);
  net.Close(h);
  net.Close(h);  // a second close is ignored
  EXPECT_EQ(net.OpenCount(), 0u);
  EXPECT_EQ(net.Enumerate(h, 1600, out), EnumResult::Error);
}

TEST(MemoryNetEnum, WhatCannotBeOpenedOrRead) {
  MemoryNetEnum net;
  int wg = net.Add(MemoryNetEnum::kTop, kUsageContainer, "WG");
  int share = net.Add(wg, kUsageConnectable, "\\\\PC\\share");
  int broken = net.Add(wg, kUsageContainer, "\\\\BROKEN");
  net.FailEnumerate(broken);
  int refused = net.Add(wg, kUsageContainer, "\\\\REFUSED");
  net.FailOpen(refused);
  auto entry = [](int node) { return Entry{kUsageContainer, "", "", "", std::to_string(node)}; };

  Entry e = entry(share);
  e.usage = kUsageConnectable;
  EXPECT_EQ(net.Open(&e), kNoHandle) << "a share is no container";
  e = entry(refused);
  EXPECT_EQ(net.Open(&e), kNoHandle);
  for (const char* bad : {"", "99", "-1", "1x"}) {
    Entry b{kUsageContainer, "", "", "", bad};
    EXPECT_EQ(net.Open(&b), kNoHandle) << "locator \"" << bad << "\"";
  }
  e = entry(broken);
  EnumScope scope(net, &e);
  ASSERT_TRUE(scope.IsOpen());
  std::vector<Entry> out;
  EXPECT_EQ(scope.Enumerate(1600, out), EnumResult::Error);
  EXPECT_EQ(net.Enumerate(kNoHandle, 1600, out), EnumResult::Error);
}

}  // namespace
