#pragma once
// What the soak and fault tests share: a display that records what the main window would show
// and checks its bounds, and the reading of a headed reply line.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bench/bench_net.h"
#include "server/client_table.h"
#include "server/display.h"

namespace soak {

// Records every display change as the main window would show it, and counts the calls that
// name a row outside the grid. Called from the connection threads.
class RecordingDisplay : public StatusDisplay {
 public:
  void ShowCommandWord(const std::string&) override { ++words; }
  void ShowStatusNumber(uint32_t) override {}
  void ShowGridRow(int row, const GridCells& cells, int rowCount) override {
    std::lock_guard lock(mu);
    if (row < 1 || row > kSlotCount || rowCount < row + 1 || rowCount > kSlotCount + 1)
      ++violations;
    rows[row] = cells;
  }
  void BlankGridRow(int row) override {
    std::lock_guard lock(mu);
    if (row < 1 || row > kSlotCount) ++violations;
    GridCells blank;
    blank.fill(" ");
    rows[row] = blank;
  }
  void ShowSummary(const std::string&) override {}
  void ShowTrayConnected(bool) override {}

  std::mutex mu;
  std::map<int, GridCells> rows;  // guarded by mu
  int violations = 0;             // guarded by mu
  std::atomic<uint64_t> words{0};
};

// True when `line` starts with a valid header; `payload` gets what follows it.
inline bool Headed(const std::string& line, std::string& payload) {
  std::string_view p;
  if (!bench::SplitHeader(line, p)) return false;
  payload = std::string(p);
  return true;
}

}  // namespace soak
