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

// Enters the registry in a loop on a thread of its own and notes, for the repeat `current`
// names, the longest it waited for lockvars. Stops and joins on destruction.
class LockWatcher {
 public:
  LockWatcher(ClientRegistry& registry, int repeats)
      : registry_(registry), held_(static_cast<size_t>(repeats), 0.0), thread_([this] { Run(); }) {}
  ~LockWatcher() { Stop(); }

  // Waits (at most 100 ms) until the watcher has seen the lock free, then makes `repeat` the
  // one its stretches count for.
  void Begin(int repeat) {
    current_ = repeat;
    const uint64_t seen = loops_.load();
    const auto until = Clock::now() + std::chrono::milliseconds(100);
    while (loops_.load() < seen + 3 && Clock::now() < until) std::this_thread::yield();
  }
  // Joins the thread; the longest stretch of each repeat, in microseconds.
  std::vector<double> Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return held_;
  }

 private:
  void Run() {
    while (!done_.load(std::memory_order_relaxed)) {
      const auto before = Clock::now();
      registry_.With([](TableTransaction&) {});
      const double waited =
          std::chrono::duration<double, std::micro>(Clock::now() - before).count();
      double& h = held_[static_cast<size_t>(current_.load())];
      h = std::max(h, waited);
      loops_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  ClientRegistry& registry_;
  std::vector<double> held_;
  std::atomic<bool> done_{false};
  std::atomic<int> current_{0};
  std::atomic<uint64_t> loops_{0};
  std::thread thread_;  // last: starts once the members it reads exist
};

struct ShapeResult {
  double indxMedianUs = 0;
  double heldMedianUs = 0;
  double heldMaxUs = 0;
  bool matched = false;  // the name matched a slot: the fixture is wrong
};

// Runs the INDX of `s` `repeats` times against `table` as the request server would, with a
// watcher on the lock.
ShapeResult MeasureShape(const Shape& s, int repeats, ClientRegistry& registry) {
  // A blank first: the index token is empty, so the bracket form reads the name.
  std::string args = " " + s.name + "[";
  args.resize(kArgsLength, 'x');
  LockWatcher watcher(registry, repeats);
  ShapeResult result;
  std::vector<double> us;
  for (int r = 0; r < repeats && !result.matched; ++r) {
    watcher.Begin(r);
    RequestValues v;
    const auto start = Clock::now();
    registry.With([&](TableTransaction& tx) {
      if (!FindClient(tx, v, args)) GetNewIdx(tx.table(), v);
    });
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    // Room for the watcher to see the lock free before the next request.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    result.matched = v.matched != -1;
  }
  std::vector<double> held = watcher.Stop();
  std::sort(us.begin(), us.end());
  std::sort(held.begin(), held.end());
  result.indxMedianUs = us[us.size() / 2];
  result.heldMedianUs = held[held.size() / 2];
  result.heldMaxUs = held.back();
  return result;
}

int Repeats(int argc, char** argv) {
  int repeats = 30;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--repeats") repeats = std::max(1, std::atoi(argv[i + 1]));
  return repeats;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = Repeats(argc, argv);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("korvath-lockhold-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir);
  LogWithTime = true;
  InitLogFile(dir + "/Korvath.TXT", "LOG-FILE Korvath");

  ClientRegistry registry;
  registry.With([](TableTransaction& tx) {
    for (int i = 0; i < kFullSlots; ++i) tx.table().slots[i].fold = std::string(kFoldLength, 'a');
  });

  double worstMedian = 0, worstHeld = 0;
  std::printf("%-6s %6s %12s %12s %12s\n", "shape", "name", "indx_p50_us", "held_p50_us",
              "held_max_us");
  for (const Shape& s : Names()) {
    const ShapeResult r = MeasureShape(s, repeats, registry);
    if (r.matched) {
      std::fprintf(stderr, "the name %s of %zu characters matched a slot\n", s.label,
                   s.name.size());
      return 1;
    }
    worstMedian = std::max(worstMedian, r.heldMedianUs);
    worstHeld = std::max(worstHeld, r.heldMaxUs);
    std::printf("%-6s %6zu %12.1f %12.1f %12.1f\n", s.label, s.name.size(), r.indxMedianUs,
                r.heldMedianUs, r.heldMaxUs);
  }
  std::printf(
      "worst INDX against %d full slots: lockvars held at a stretch %.1f us (median), "
      "%.1f us at most\n",
      kFullSlots, worstMedian, worstHeld);
  InitLogFile("", "");
  std::filesystem::remove_all(dir);
  return 0;
}
