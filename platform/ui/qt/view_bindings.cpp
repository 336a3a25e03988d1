// The string grid, list boxes, trees and memos.
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/ui/qt/control_bindings.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/qt_backend.h"

namespace ui::qt {

namespace {

// Rows of one height, as a list box's item height asks.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), h_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(o, i);
    // A height of 0 or less keeps the row height that the style suggests.
    if (h_ > 0) s.setHeight(h_);
    return s;
  }

 private:
  int h_;
};

}  // namespace

GridBinding::GridBinding(QtBackend& be, StringGrid& g, QWidget* parent)
    : WidgetBinding(be, g, new QTableWidget(parent)), columns_(new GridColumns(w_, be.Scale())) {
  w_->verticalHeader()->hide();
  w_->setSelectionBehavior(QAbstractItemView::SelectRows);
  w_->setSelectionMode(QAbstractItemView::SingleSelection);
  w_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  w_->setShowGrid(true);
  w_->setWordWrap(false);
  w_->setTabKeyNavigation(false);  // Tab leaves the grid for the next control
  QHeaderView* header = w_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  // Without this the header would hold narrow columns at the style's minimum width.
  header->setMinimumSectionSize(0);
  // Qt emits this signal for widths set by code as well as for a drag. A negative answer from
  // UserResized means that there is nothing to store, and an equal width is dropped too.
  QObject::connect(header, &QHeaderView::sectionResized, w_, [this](int col, int, int size) {
    StringGrid& grid = model();
    const int width = columns_->UserResized(grid, size);
    if (width >= 0 && grid.ColWidth(col) != width)
      FromToolkit([&] { grid.SetColWidth(col, width); });
  });
}

void GridBinding::Update(Prop p) {
  const StringGrid& g = model();
  const bool all = p == Prop::All;
  // The cells come before the widths, as Fill creates the columns that Apply then sizes.
  if (all || p == Prop::Cells || p == Prop::RowCount) Fill();
  if (all) {
    w_->verticalHeader()->setMinimumSectionSize(1);
    w_->verticalHeader()->setDefaultSectionSize(be_.Scale().ToScreen(g.DefaultRowHeight()));
  }
  if (all || p == Prop::Cells || p == Prop::ColWidths)
    columns_->Apply(g, all || p == Prop::ColWidths);
}

void GridBinding::Fill() {
  const StringGrid& g = model();
  // With a heading, model row 0 goes to the header and the others move up by one: 5 model rows
  // become 4 table rows, and model row 1 is table row 0.
  const bool heading = g.FixedRows() > 0 && g.RowCount() > 0;
  const int first = heading ? 1 : 0;
  if (w_->columnCount() != g.ColCount()) w_->setColumnCount(g.ColCount());
  const int rows = std::max(0, g.RowCount() - first);
  if (w_->rowCount() != rows) w_->setRowCount(rows);
  w_->horizontalHeader()->setVisible(heading);
  for (int c = 0; c < g.ColCount(); ++c) {
    if (heading) {
      QTableWidgetItem* h = w_->horizontalHeaderItem(c);
      // The table takes ownership of the items given to it, so they are created once and reused by
      // later fills.
      if (!h) w_->setHorizontalHeaderItem(c, h = new QTableWidgetItem());
      if (S(h->text()) != g.Cell(c, 0)) h->setText(Q(g.Cell(c, 0)));
    }
    for (int r = 0; r < rows; ++r) {
      QTableWidgetItem* it = w_->item(r, c);
      if (!it) w_->setItem(r, c, it = new QTableWidgetItem());
      const std::string& text = g.Cell(c, r + first);
      // Only a changed text is written, which spares the table an update for each untouched cell.
      if (S(it->text()) != text) it->setText(Q(text));
    }
  }
}

ListBinding::ListBinding(QtBackend& be, ListBox& l, QWidget* parent)
    : WidgetBinding(be, l, new QListWidget(parent)) {
  // Lets the view measure one row and use its size for all, which fits rows of one fixed height.
  w_->setUniformItemSizes(true);
  // A view does not own its delegate; the parent given here is what deletes it.
  w_->setItemDelegate(new FixedHeightDelegate(be.Scale().ToScreen(l.ItemHeight()), w_));
}

void ListBinding::Update(Prop p) {
  if (p != Prop::All && p != Prop::Items) return;
  const auto& items = model().Items();
  // One item more than shown is taken as an append: with 3 rows and 4 items only the last is
  // added, and the view keeps its selection and scroll position. Other counts rebuild the list.
  if (static_cast<size_t>(w_->count()) + 1 == items.size()) {
    w_->addItem(Q(items.back()));
    return;
  }
  w_->clear();
  for (const std::string& s : items) w_->addItem(Q(s));
}

TreeBinding::TreeBinding(QtBackend& be, TreeView& t, QWidget* parent)
    : WidgetBinding(be, t, new QTreeWidget(parent)) {
  w_->setHeaderHidden(true);
  w_->setColumnCount(1);
}

void TreeBinding::Update(Prop p) {
  const TreeView& t = model();
  const bool all = p == Prop::All;
  if (all) w_->setIndentation(be_.Scale().ToScreen(t.Indent()));
  if (all || p == Prop::Nodes) Fill();
  // Runs after Fill because an item can only be expanded once it is in the tree.
  if (all || p == Prop::Nodes || p == Prop::Expanded)
    for (size_t i = 0; i < items_.size() && i < t.Nodes().size(); ++i)
      items_[i]->setExpanded(t.Nodes()[i].expanded);
}

void TreeBinding::Fill() {
  const auto& nodes = model().Nodes();
  // The tree is rebuilt when nodes went away or when more than one is new: 5 items and 6 nodes add
  // just node 5, while 5 items and 8 nodes start over.
  if (items_.size() > nodes.size() || items_.size() + 1 < nodes.size()) {
    w_->clear();
    // clear() has deleted the items, so the pointers to them must go too.
    items_.clear();
  }
  // Parents come before their children in the node list.
  for (size_t i = items_.size(); i < nodes.size(); ++i) {
    const int parent = nodes[i].parent;
    // items_[i] belongs to node i, so a parent's index finds its item directly. A negative index,
    // or one not built yet, gives a top-level item.
    auto* item = parent >= 0 && static_cast<size_t>(parent) < items_.size()
                     ? new QTreeWidgetItem(items_[static_cast<size_t>(parent)])
                     : new QTreeWidgetItem(w_.data());
    item->setText(0, Q(nodes[i].text));
    items_.push_back(item);
  }
}

MemoBinding::MemoBinding(QtBackend& be, Memo& m, QWidget* parent)
    : WidgetBinding(be, m, new QPlainTextEdit(parent)) {
  w_->setReadOnly(true);
  w_->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void MemoBinding::Update(Prop p) {
  if (p != Prop::All && p != Prop::Lines) return;
  const auto& lines = model().Lines();
  // Lines are counted here instead of asking the widget, since an empty text edit still holds one
  // block. A single new line is appended, which leaves the text already shown alone.
  if (static_cast<size_t>(shown_) + 1 == lines.size()) {
    w_->appendPlainText(Q(lines.back()));
  } else {
    QStringList all;
    for (const std::string& l : lines) all << Q(l);
    w_->setPlainText(all.join('\n'));
  }
  shown_ = static_cast<int>(lines.size());
}

}  // namespace ui::qt
