// Time under lockvars of the worst identification a peer can send: INDX in the bracket form
// with a name that is no part of any fold, against 36 slots that each hold a fold of 16,350
// characters, in a request line of 16,384 characters. The table work runs as the request
// server runs it (FindClient, then GetNewIdx, with the log writing its lines to a file), for
// names of several lengths and shapes, while a second thread keeps trying the lock and notes
// how long it stays taken at a stretch. Printed per shape: the INDX's own time and the longest
// stretch the lock was held during it, each the median over the repeats (a machine shared with
// other work now and then stops a thread that holds the lock; the median leaves that out), and
// the longest stretch of all.
//
//   korvath_lock_hold [--repeats N]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/client_table.h"
#include "server/request_ops.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLineLength = 16384;  // the longest request line, header and word included
constexpr size_t kArgsLength = kLineLength - 12 - 4;
constexpr size_t kFoldLength = 16350;
constexpr int kFullSlots = 36;

struct Shape {
  const char* label;
  std::string name;
};

std::vector<Shape> Names() {
  std::vector<Shape> names;
  for (size_t m :
       {size_t{100}, size_t{1000}, size_t{4000}, size_t{8000}, size_t{12000}, kArgsLength - 2}) {
    std::string endB(m, 'a'), startB(m, 'a');
    endB.back() = 'b';     // every position of a fold of a's nearly matches
    startB.front() = 'b';  // fails at once at every position
    names.push_back({"a..ab", endB});
    names.push_back({"ba..a", startB});
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 30;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--repeats") repeats = std::max(1, std::atoi(argv[i + 1]));

  const std::string dir =
      (std::filesystem::temp_directory_path() / ("korvath-lockhold-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir);
  LogWithTime = true;
  InitLogFile(dir + "/Korvath.TXT", "LOG-FILE Korvath");

  ClientTable table;
  table.ResetAll();
  for (int i = 0; i < kFullSlots; ++i) table.slots[i].fold = std::string(kFoldLength, 'a');
  std::mutex lockvars;

  double worstMedian = 0, worstHeld = 0;
  std::printf("%-6s %6s %12s %12s %12s\n", "shape", "name", "indx_p50_us", "held_p50_us",
              "held_max_us");
  for (const Shape& s : Names()) {
    // A blank first: the index token is empty, so the bracket form reads the name.
    std::string args = " " + s.name + "[";
    args.resize(kArgsLength, 'x');
    std::atomic<bool> done{false};
    std::atomic<int> current{0};
    std::atomic<uint64_t> loops{0};
    std::vector<double> held(static_cast<size_t>(repeats), 0.0);
    std::thread other([&] {
      auto lastFree = Clock::now();
      bool taken = false;
      while (!done.load(std::memory_order_relaxed)) {
        const auto now = Clock::now();
        if (lockvars.try_lock()) {
          lockvars.unlock();
          if (taken) {
            double& h = held[static_cast<size_t>(current.load())];
            h = std::max(h, std::chrono::duration<double, std::micro>(now - lastFree).count());
          }
          taken = false;
          lastFree = now;
        } else {
          taken = true;
        }
        loops.fetch_add(1, std::memory_order_relaxed);
      }
    });
    std::vector<double> us;
    for (int r = 0; r < repeats; ++r) {
      current = r;
      // The other thread runs and has seen the lock free before the request starts.
      const uint64_t seen = loops.load();
      const auto until = Clock::now() + std::chrono::milliseconds(100);
      while (loops.load() < seen + 3 && Clock::now() < until) std::this_thread::yield();
      RequestValues v;
      const auto start = Clock::now();
      {
        TableLock lock(lockvars);
        if (!FindClient(table, v, args, &lock)) GetNewIdx(table, v);
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      // Room for the other thread to see the lock free before the next request.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (v.matched != -1) {
        std::fprintf(stderr, "the name matched slot %d\n", v.matched);
        return 1;
      }
    }
    done = true;
    other.join();
    std::sort(us.begin(), us.end());
    std::sort(held.begin(), held.end());
    const double heldMedian = held[held.size() / 2];
    worstMedian = std::max(worstMedian, heldMedian);
    worstHeld = std::max(worstHeld, held.back());
    std::printf("%-6s %6zu %12.1f %12.1f %12.1f\n", s.label, s.name.size(), us[us.size() / 2],
                heldMedian, held.back());
  }
  std::printf(
      "worst INDX against %d full slots: lockvars held at a stretch %.1f us (median), "
      "%.1f us at most\n",
      kFullSlots, worstMedian, worstHeld);
  InitLogFile("", "");
  std::filesystem::remove_all(dir);
  return 0;
}
