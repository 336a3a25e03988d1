#include "platform/ui/column_fit.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace ui {

std::vector<int> FitColumns(std::vector<int> widths, const std::vector<int>& needed, int room) {
  const size_t n = std::min(widths.size(), needed.size());
  int deficit = 0, spare = 0;
  for (size_t i = 0; i < n; ++i) {
    deficit += std::max(0, needed[i] - widths[i]);
    spare += std::max(0, widths[i] - needed[i]);
  }
  if (deficit == 0) return widths;
  const int sum = std::accumulate(widths.begin(), widths.end(), 0);
  const int leftOver = std::max(0, room - sum);
  const int grow = std::min(deficit, leftOver + spare);
  const int take = std::max(0, grow - leftOver);  // from the columns with spare width
  // Growth in proportion to each column's deficit, rounded down; the last pixels go in order.
  int given = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = std::max(0, needed[i] - widths[i]);
    const int g = static_cast<int>(static_cast<int64_t>(d) * grow / deficit);
    widths[i] += g;
    given += g;
  }
  for (size_t i = 0; i < n && given < grow; ++i)
    if (widths[i] < needed[i]) ++widths[i], ++given;
  // Taken in proportion to each column's spare width, rounded up, so the sum stays in the room.
  int taken = 0;
  for (size_t i = 0; i < n && taken < take; ++i) {
    const int s = std::max(0, widths[i] - needed[i]);
    if (s == 0) continue;
    const int t = std::min(
        {s, take - taken, static_cast<int>((static_cast<int64_t>(s) * take + spare - 1) / spare)});
    widths[i] -= t;
    taken += t;
  }
  return widths;
}

}  // namespace ui
