// What the process holds of the system, on both systems: the figures move with what the test
// itself opens and touches, and the start lies before the test's own first moment.
#include "platform/sys/process_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using platform::sys::ProcessStats;
using platform::sys::ReadProcessStats;

// Taken while the test program loads, after the process began.
const auto kLoadedAt = std::chrono::system_clock::now();

double UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

TEST(ProcessStats, OpenDescriptorsCountWhatTheProcessOpens) {
  constexpr size_t kFiles = 8;
  testsupport::TempDir dir;
  const ProcessStats before = ReadProcessStats();
  // Wine counts no handles. On Linux the count is always there: the status view's metrics
  // tests require it.
  if (!before.openDescriptors) GTEST_SKIP() << "the system gives no count of open handles";
  std::vector<std::unique_ptr<FILE, int (*)(FILE*)>> files;
  for (size_t i = 0; i < kFiles; ++i) {
    files.emplace_back(std::fopen(dir.File("f" + std::to_string(i)).c_str(), "w"), &std::fclose);
    ASSERT_TRUE(files.back());
  }
  const ProcessStats during = ReadProcessStats();
  files.clear();
  const ProcessStats after = ReadProcessStats();
  ASSERT_TRUE(during.openDescriptors && after.openDescriptors);
  EXPECT_EQ(*during.openDescriptors, *before.openDescriptors + kFiles);
  EXPECT_EQ(*after.openDescriptors, *before.openDescriptors);
}

TEST(ProcessStats, ResidentMemoryGrowsWithTouchedPages) {
  constexpr size_t kBlock = 64u << 20;
  const ProcessStats before = ReadProcessStats();
  ASSERT_TRUE(before.residentBytes);
  EXPECT_GT(*before.residentBytes, 1u << 20);
  std::vector<char> block(kBlock, 1);  // every page written
  const ProcessStats during = ReadProcessStats();
  ASSERT_TRUE(during.residentBytes);
  EXPECT_GE(*during.residentBytes, *before.residentBytes + kBlock * 3 / 4)
      << "block at " << static_cast<const void*>(block.data());
}

TEST(ProcessStats, StartTimeLiesJustBeforeTheProgramLoaded) {
  const ProcessStats s = ReadProcessStats();
  ASSERT_TRUE(s.startTimeSeconds);
  // The boot time the start is counted from is given to the second, and a slow machine may
  // take a while from the start of the process to its static initialisers.
  constexpr double kGrain = 1.5, kLoadTime = 120;
  EXPECT_LE(*s.startTimeSeconds, UnixSeconds(kLoadedAt) + kGrain);
  EXPECT_GE(*s.startTimeSeconds, UnixSeconds(kLoadedAt) - kLoadTime);
}

}  // namespace
