/*
 * Holds the state of the leaf controls and announces its changes to whatever observes them. The
 * plain setters hand the new value to Store and call Notify only when it returns true, so setting
 * a value again causes no work in the toolkit. Lists, memos and trees announce each added entry.
 * The timer differs: its setters announce nothing and instead start or stop a timer of the
 * Application's loop.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <utility>

#include "platform/ui/application.h"

namespace ui {

namespace {

// Cell returns a reference, so a position outside the grid needs a string that outlives the call.
const std::string kEmpty;

}  // namespace

// Label

void Label::SetCaption(std::string c) {
  if (Store(caption_, std::move(c))) Notify(Prop::Caption);
}

void Label::SetFontColor(Color c) {
  if (Store(color_, c)) Notify(Prop::Color);
}

void Label::SetAutoSize(bool a) {
  if (Store(autoSize_, a)) Notify(Prop::AutoSize);
}

// Edit

void Edit::SetText(std::string t) {
  if (Store(text_, std::move(t))) Notify(Prop::Text);
}

// Announces just as SetText does; when a binding calls it inside FromToolkit, that binding skips
// the announcement, so typed text is not written back to the widget.
void Edit::UserSetText(std::string t) {
  if (Store(text_, std::move(t))) Notify(Prop::Text);
}

void Edit::SetBackColor(Color c) {
  if (Store(color_, c)) Notify(Prop::Color);
}

void Edit::SetLabelCaption(std::string l) {
  if (Store(label_, std::move(l))) Notify(Prop::Label);
}

// Button

void Button::SetCaption(std::string c) {
  if (Store(caption_, std::move(c))) Notify(Prop::Caption);
}

void Button::SetPicture(PictureId p) {
  if (Store(picture_, p)) Notify(Prop::Picture);
}

void Button::SetDefault(bool d) {
  if (Store(default_, d)) Notify(Prop::Default);
}

// StringGrid

StringGrid::StringGrid(Form* owner, std::string name, int cols, int rows)
    : Control(owner, std::move(name)), cols_(std::max(0, cols)) {
  // Both sizes are clamped before the cast: a negative count would otherwise become a huge size_t.
  cells_.assign(static_cast<size_t>(std::max(0, rows)),
                std::vector<std::string>(static_cast<size_t>(cols_)));
  widths_.assign(static_cast<size_t>(cols_), 64);
}

void StringGrid::SetColCount(int c) {
  c = std::max(0, c);
  if (c == cols_) return;
  cols_ = c;
  // Each row must hold exactly cols_ cells and widths_ as many entries, since Cell and ColWidth
  // check against cols_ alone before they index. Going from 5 columns to 3 drops the last two
  // texts and widths; going back to 5 gives empty cells and widths of 64.
  for (auto& row : cells_) row.resize(static_cast<size_t>(c));
  widths_.resize(static_cast<size_t>(c), 64);
  Notify(Prop::Cells);
}

void StringGrid::SetRowCount(int r) {
  r = std::max(0, r);
  if (r == RowCount()) return;
  cells_.resize(static_cast<size_t>(r), std::vector<std::string>(static_cast<size_t>(cols_)));
  Notify(Prop::RowCount);
}

const std::string& StringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= RowCount()) return kEmpty;
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void StringGrid::SetCell(int col, int row, std::string text) {
  if (col < 0 || col >= cols_ || row < 0 || row >= RowCount()) return;
  if (Store(cells_[static_cast<size_t>(row)][static_cast<size_t>(col)], std::move(text)))
    Notify(Prop::Cells);
}

void StringGrid::SetRow(int row, const std::vector<std::string>& cells) {
  if (row < 0 || row >= RowCount()) return;
  bool changed = false;
  auto& r = cells_[static_cast<size_t>(row)];
  // The |= still calls Store after a cell has changed; a short-circuiting || would leave the rest
  // of the row unstored.
  for (size_t c = 0; c < cells.size() && c < r.size(); ++c) changed |= Store(r[c], cells[c]);
  if (changed) Notify(Prop::Cells);
}

int StringGrid::ColWidth(int col) const {
  if (col < 0 || col >= cols_) return 0;
  return widths_[static_cast<size_t>(col)];
}

void StringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= cols_) return;
  if (Store(widths_[static_cast<size_t>(col)], std::max(0, width))) Notify(Prop::ColWidths);
}

void StringGrid::BoundsChanged() {
  // Control calls this before it announces Prop::Bounds, so an observer already reads the new
  // client width. A width of 100 gives 96, and a width of 3 gives 0. A value from SetClientWidth
  // lasts until the bounds next change.
  clientWidth_ = std::max(0, Bounds().width - 4);
}

// ListBox

void ListBox::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Notify(Prop::Items);
}

void ListBox::Add(std::string item) {
  items_.push_back(std::move(item));
  Notify(Prop::Items);
}

// Memo

void Memo::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Notify(Prop::Lines);
}

void Memo::Add(std::string line) {
  lines_.push_back(std::move(line));
  Notify(Prop::Lines);
}

// TreeView

void TreeView::Clear() {
  if (nodes_.empty()) return;
  nodes_.clear();
  Notify(Prop::Nodes);
}

// Nodes are only appended, and only Clear removes them, so an index stays valid until then. A
// parent must exist before its child, so its index is the lower one and the tree can hold no
// cycle.
int TreeView::AddChild(int parent, std::string text) {
  if (parent < -1 || parent >= static_cast<int>(nodes_.size())) return -1;
  const int index = static_cast<int>(nodes_.size());
  Node n;
  n.text = std::move(text);
  n.parent = parent;
  nodes_.push_back(std::move(n));
  // The parent is looked up after push_back, which may move the nodes in memory.
  if (parent >= 0) nodes_[static_cast<size_t>(parent)].children.push_back(index);
  Notify(Prop::Nodes);
  return index;
}

std::vector<int> TreeView::TopLevel() const {
  std::vector<int> top;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].parent < 0) top.push_back(static_cast<int>(i));
  return top;
}

void TreeView::FullExpand() {
  bool changed = false;
  for (Node& n : nodes_) changed |= Store(n.expanded, true);
  if (changed) Notify(Prop::Expanded);
}

std::vector<int> TreeView::InTreeOrder() const {
  std::vector<int> order;
  order.reserve(nodes_.size());
  // Depth first with an explicit stack: a deep network tree cannot exhaust the call stack.
  std::vector<int> stack;
  const std::vector<int> top = TopLevel();
  // Pushed in reverse, so that the first sibling is popped first. With top-level nodes 0 and 2,
  // and 1 and 3 under 0, the stack starts as 2, 0; popping 0 pushes 3, 1, and the order becomes 0,
  // 1, 3, 2.
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    order.push_back(i);
    const auto& kids = nodes_[static_cast<size_t>(i)].children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

// PopupMenu

void PopupMenu::AddItem(std::string name, std::string caption, std::function<void()> onClick) {
  items.push_back(MenuItem{std::move(name), std::move(caption), std::move(onClick)});
}

// Notifies without comparing: opening the menu twice at the same place must be announced twice.
void PopupMenu::Popup(int x, int y) {
  ++popupCount_;
  popupX_ = x;
  popupY_ = y;
  Notify(Prop::Popup);
}

// The first item with this name wins; one without a handler still counts as found and gives true.
bool PopupMenu::ClickItem(const std::string& name) {
  auto it =
      std::find_if(items.begin(), items.end(), [&](const MenuItem& m) { return m.name == name; });
  if (it == items.end()) return false;
  // A copy: the handler may change the menu.
  std::function<void()> fn = it->onClick;
  if (fn) fn();
  return true;
}

// Timer

Timer::~Timer() {
  // The loop's callback holds this object's address, so it must be stopped before the timer goes.
  if (timerId_) Application::Instance().StopTimer(timerId_);
}

void Timer::SetInterval(int ms) {
  // Setting the same interval again leaves the running period undisturbed.
  if (interval_ == ms) return;
  interval_ = ms;
  Restart();
}

void Timer::SetTimerEnabled(bool e) {
  if (timerEnabled_ == e) return;
  timerEnabled_ = e;
  Restart();
}

void Timer::Restart() {
  Application& app = Application::Instance();
  if (timerId_) {
    app.StopTimer(timerId_);
    // Cleared at once: if no new timer starts below, neither the destructor nor the next Restart
    // may stop an old id.
    timerId_ = 0;
  }
  if (timerEnabled_ && interval_ > 0) {
    // OnTimer is looked up at each tick, so the handler may be set or replaced while the timer
    // runs.
    timerId_ = app.StartTimer(interval_, [this] {
      if (OnTimer) OnTimer();
    });
  }
}

// TrayIcon

void TrayIcon::SetPicture(PictureId p) {
  if (Store(picture_, p)) Notify(Prop::Picture);
}

void TrayIcon::SetTip(std::string t) {
  if (Store(tip_, std::move(t))) Notify(Prop::Tip);
}

void TrayIcon::Add() {
  // The shown state makes a second Add, or a Remove without an Add, silent.
  if (Store(shown_, true)) Notify(Prop::Visible);
}

void TrayIcon::Remove() {
  if (Store(shown_, false)) Notify(Prop::Visible);
}

}  // namespace ui
