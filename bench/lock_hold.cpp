// Time under lockvars of the worst identification a peer can send: INDX in the bracket form
// with a name that is no part of any fold, against 36 slots that each hold a fold of 16,350
// characters, in a request line of 16,384 characters. The table work runs as the request
// server runs it (FindClient, then GetNewIdx, with the log writing its lines to a file); the
// time from taking the lock to releasing it is measured, for names of several lengths and
// shapes, and the worst median and the worst single time are printed.
//
//   korvath_lock_hold [--repeats N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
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

  double worstMedian = 0, worstSingle = 0;
  std::printf("%-6s %6s %12s %12s\n", "shape", "name", "median_us", "max_us");
  for (const Shape& s : Names()) {
    // A blank first: the index token is empty, so the bracket form reads the name.
    std::string args = " " + s.name + "[";
    args.resize(kArgsLength, 'x');
    std::vector<double> us;
    for (int r = 0; r < repeats; ++r) {
      RequestValues v;
      const auto start = Clock::now();
      {
        std::lock_guard<std::mutex> lock(lockvars);
        if (!FindClient(table, v, args)) GetNewIdx(table, v);
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (v.matched != -1) {
        std::fprintf(stderr, "the name matched slot %d\n", v.matched);
        return 1;
      }
    }
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    worstMedian = std::max(worstMedian, median);
    worstSingle = std::max(worstSingle, us.back());
    std::printf("%-6s %6zu %12.1f %12.1f\n", s.label, s.name.size(), median, us.back());
  }
  std::printf("worst INDX against %d full slots: lockvars held median %.1f us, max %.1f us\n",
              kFullSlots, worstMedian, worstSingle);
  InitLogFile("", "");
  std::filesystem::remove_all(dir);
  return 0;
}
