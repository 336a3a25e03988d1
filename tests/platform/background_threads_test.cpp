#include "platform/sys/background_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <tlhelp32.h>
#else
#include <filesystem>
#endif

namespace {

using namespace std::chrono_literals;
using platform::sys::AwaitBackgroundThreads;
using platform::sys::StartBackgroundThread;

// A wait far longer than any of these threads needs: reaching it is a failure of its own.
constexpr auto kLongWait = 10s;

// The threads of this process as the system lists them: a thread that has ended is gone.
int SystemThreadCount() {
#ifdef _WIN32
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == ::GetCurrentProcessId();
  ::CloseHandle(snapshot);
  return count;
#else
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
#endif
}

}  // namespace

// What the process's end relies on: once the wait returns, every thread whose work returned has
// ended as a thread, a thread started by another one included.
TEST(BackgroundThreads, ThoseWhoseWorkReturnedHaveEndedWhenTheWaitReturns) {
  // A runtime's own threads (ThreadSanitizer's) start with the process's first thread.
  StartBackgroundThread([] {});
  ASSERT_EQ(AwaitBackgroundThreads(kLongWait), 0);
  const int before = SystemThreadCount();
  ASSERT_GT(before, 0);
  constexpr int kThreads = 8;
  std::atomic<int> ran{0};
  for (int i = 0; i < kThreads; ++i) StartBackgroundThread([&ran] { ++ran; });
  StartBackgroundThread([&ran] { StartBackgroundThread([&ran] { ++ran; }); });
  EXPECT_EQ(AwaitBackgroundThreads(kLongWait), 0);
  EXPECT_EQ(ran.load(), kThreads + 1);
  EXPECT_LE(SystemThreadCount(), before) << "a thread whose work returned is still there";
}

TEST(BackgroundThreads, OneStillAtWorkIsLeftRunningAfterTheWait) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> finished{false};
  StartBackgroundThread([gate, &finished] {
    gate.wait();
    finished = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AwaitBackgroundThreads(100ms), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(finished);
  release.set_value();
  EXPECT_EQ(AwaitBackgroundThreads(kLongWait), 0);
  EXPECT_TRUE(finished);
}
