#include "platform/ui/qt/grid_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <algorithm>
#include <numeric>

namespace ui::qt {

GridColumns::GridColumns(QTableWidget* table, const LayoutScale& scale)
    : QObject(table), table_(table), scale_(scale) {
  // The viewport narrows when the vertical scrollbar appears and widens when it goes.
  table_->viewport()->installEventFilter(this);
}

void GridColumns::Apply(const StringGrid& g, bool freshWidths) {
  grid_ = &g;
  if (freshWidths) userSized_ = false;
  const double k = Factor(g);
  std::vector<int> widths(static_cast<size_t>(g.ColCount()));
  for (int c = 0; c < g.ColCount(); ++c)
    widths[static_cast<size_t>(c)] = static_cast<int>(std::lround(g.ColWidth(c) * k));
  if (!userSized_) widths = FitColumns(widths, Needed(), table_->viewport()->width());
  applying_ = true;
  for (int c = 0; c < g.ColCount() && c < table_->columnCount(); ++c)
    if (table_->columnWidth(c) != widths[static_cast<size_t>(c)])
      table_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  applying_ = false;
}

int GridColumns::UserResized(const StringGrid& g, int size) {
  if (applying_) return -1;
  userSized_ = true;
  return static_cast<int>(std::lround(size / Factor(g)));
}

bool GridColumns::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Resize && grid_ && !applying_) Apply(*grid_, false);
  return QObject::eventFilter(watched, e);
}

double GridColumns::Factor(const StringGrid& g) const {
  const double k = scale_.Factor();
  if (g.ClientWidth() <= 0) return k;
  return std::min(k, static_cast<double>(table_->viewport()->width()) / g.ClientWidth());
}

std::vector<int> GridColumns::Needed() const {
  std::vector<int> needed(static_cast<size_t>(table_->columnCount()), 0);
  const QHeaderView* header = table_->horizontalHeader();
  const QAbstractItemView* view = table_;  // the hint of a column is public on the base
  for (int c = 0; c < table_->columnCount(); ++c) {
    int need = view->sizeHintForColumn(c);
    if (!header->isHidden()) need = std::max(need, header->sectionSizeHint(c));
    needed[static_cast<size_t>(c)] = need;
  }
  return needed;
}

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

}  // namespace ui::qt
