#pragma once
// The string grid's columns on screen. The model's widths are design pixels; on screen they are
// multiplied by the layout scale, narrowed when the vertical scrollbar takes part of the width
// (the columns share the width left beside it, so it never pushes out a horizontal one), and,
// while the user has not dragged a column, a column too narrow for its header or a cell is
// widened with room taken from the columns that have some to spare; a grid too narrow for all
// its texts gives each column what it needs and scrolls. UI thread.
#include <QObject>
#include <QTableWidget>
#include <vector>

#include "platform/ui/column_fit.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/layout_scale.h"

namespace ui::qt {

class GridColumns : public QObject {
 public:
  GridColumns(QTableWidget* table, const LayoutScale& scale);

  // Sets the table's column widths from the model's. `freshWidths`: the form has just set them,
  // which replaces the widths the user dragged, so every column fits its texts again.
  void Apply(const StringGrid& g, bool freshWidths);
  // A column the user dragged to `size` screen pixels: its width in the model's pixels, or -1
  // when the change is the binding's own.
  int UserResized(const StringGrid& g, int size);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Screen pixels per model pixel: the layout scale, less when the room beside the vertical
  // scrollbar is narrower than the model's client width scaled.
  double Factor(const StringGrid& g) const;
  // The width each column needs for its header and its cells, in screen pixels.
  std::vector<int> Needed() const;

  QTableWidget* table_;
  LayoutScale scale_;
  const StringGrid* grid_ = nullptr;  // the model last applied
  bool applying_ = false;
  bool userSized_ = false;
};

}  // namespace ui::qt
