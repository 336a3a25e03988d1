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
  if (!userSized_) {
    // A grid narrower than its texts need (a window made smaller to fit a small screen) gives
    // every column what it needs and scrolls.
    const std::vector<int> needed = Needed();
    const int room =
        std::max(table_->viewport()->width(), std::accumulate(needed.begin(), needed.end(), 0));
    widths = FitColumns(widths, needed, room);
  }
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

}  // namespace ui::qt
