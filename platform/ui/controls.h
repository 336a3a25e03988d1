#pragma once
// The leaf controls a form holds: labels, edits, buttons, the string grid, list boxes, memos,
// trees, popup menus, timers and tray icons. The contract of every control (UI thread, change
// announcements, handlers that may throw) is in form.h.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/pictures.h"

namespace ui {

class Label : public Control {
 public:
  using Control::Control;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c);
  Color FontColor() const { return color_; }
  void SetFontColor(Color c);
  // True (the default): the backend sizes the label to its text at its left, top.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool a);

 private:
  std::string caption_;
  Color color_ = Color::Black;
  bool autoSize_ = true;
};

// A one-line edit; with a non-empty LabelCaption it is an edit with its own label on its left.
class Edit : public Control {
 public:
  using Control::Control;
  const std::string& Text() const { return text_; }
  void SetText(std::string t);  // from code: does not fire OnKeyUp
  Color BackColor() const { return color_; }
  void SetBackColor(Color c);
  const std::string& LabelCaption() const { return label_; }
  void SetLabelCaption(std::string l);
  // Fired by the backend after a key release with the text as it then stands. The backend
  // first stores the typed text with UserSetText. `key` is the toolkit's key code (letters and
  // digits are their upper-case character codes); the forms ignore it.
  std::function<void(int key)> OnKeyUp;
  void UserSetText(std::string t);  // the user's edit: stores and announces the text
  void KeyUp(int key) {
    if (OnKeyUp) OnKeyUp(key);
  }

 private:
  std::string text_;
  std::string label_;
  Color color_ = Color::Window;
};

class Button : public Control {
 public:
  using Control::Control;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c);
  // A picture of our own (ToIcon, Close, Try, Auto, Ok); None: no picture.
  PictureId Picture() const { return picture_; }
  void SetPicture(PictureId p);
  bool IsDefault() const { return default_; }
  void SetDefault(bool d);
  std::function<void()> OnClick;
  void Click() {
    if (OnClick) OnClick();
  }

 private:
  std::string caption_;
  PictureId picture_ = PictureId::None;
  bool default_ = false;
};

class StringGrid : public Control {
 public:
  StringGrid(Form* owner, std::string name, int cols = 5, int rows = 5);
  int ColCount() const { return cols_; }
  void SetColCount(int c);
  int RowCount() const { return static_cast<int>(cells_.size()); }
  void SetRowCount(int r);  // grows or shrinks (never below 0); new cells are empty
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int f) { fixedRows_ = f; }
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int h) { rowHeight_ = h; }
  const std::string& Cell(int col, int row) const;   // empty outside the grid
  void SetCell(int col, int row, std::string text);  // ignored outside the grid
  // Sets the row's first cells.size() cells (extra texts are ignored); one announcement.
  void SetRow(int row, const std::vector<std::string>& cells);
  int ColWidth(int col) const;  // 0 outside the grid
  void SetColWidth(int col, int width);
  // Width of the area inside the grid's border: the width less a 2-pixel border on each side,
  // kept as the bounds change (a backend or a test may set it).
  int ClientWidth() const { return clientWidth_; }
  void SetClientWidth(int w) { clientWidth_ = w; }

 protected:
  void BoundsChanged() override;

 private:
  int cols_;
  int fixedRows_ = 1;
  int rowHeight_ = 24;
  int clientWidth_ = 0;
  std::vector<std::vector<std::string>> cells_;
  std::vector<int> widths_;
};

class ListBox : public Control {
 public:
  using Control::Control;
  const std::vector<std::string>& Items() const { return items_; }
  void Clear();
  void Add(std::string item);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h) { itemHeight_ = h; }

 private:
  std::vector<std::string> items_;
  int itemHeight_ = 13;
};

class Memo : public Control {
 public:
  using Control::Control;
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear();
  void Add(std::string line);

 private:
  std::vector<std::string> lines_;
};

// A tree of text nodes. Nodes are addressed by index into Nodes(); the tree's own order is
// each node before its children, siblings in the order they were added.
class TreeView : public Control {
 public:
  struct Node {
    std::string text;
    int parent = -1;  // -1: a top-level node
    std::vector<int> children;
    bool expanded = false;
  };
  using Control::Control;
  void Clear();
  // Adds a node as the last child of `parent` (-1: top level); returns its index. A parent that
  // is no node adds nothing and gives -1.
  int AddChild(int parent, std::string text);
  const std::vector<Node>& Nodes() const { return nodes_; }
  std::vector<int> TopLevel() const;
  void FullExpand();
  // Every node index in the tree's own order.
  std::vector<int> InTreeOrder() const;
  int Indent() const { return indent_; }
  void SetIndent(int i) { indent_ = i; }

 private:
  std::vector<Node> nodes_;
  int indent_ = 19;
};

struct MenuItem {
  std::string name;
  std::string caption;
  std::function<void()> onClick;
};

class PopupMenu : public Control {
 public:
  using Control::Control;
  // The items in menu order; the backend reads them each time the menu opens.
  std::vector<MenuItem> items;
  void AddItem(std::string name, std::string caption, std::function<void()> onClick);
  // Opens the menu at screen position x, y (the backend shows it; headless only records it).
  void Popup(int x, int y);
  // Runs the item's handler as a click on it would; false when there is no such item.
  bool ClickItem(const std::string& name);
  // How often Popup ran and where it opened last (tests of the forms read them).
  int PopupCount() const { return popupCount_; }
  int PopupX() const { return popupX_; }
  int PopupY() const { return popupY_; }

 private:
  int popupCount_ = 0;
  int popupX_ = 0, popupY_ = 0;
};

// A repeating timer on the UI thread's loop (Application::StartTimer): it runs while enabled
// with an interval above 0; setting either starts it afresh. OnTimer may disable it.
class Timer : public Control {
 public:
  using Control::Control;
  ~Timer() override;
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool TimerEnabled() const { return timerEnabled_; }
  void SetTimerEnabled(bool e);
  std::function<void()> OnTimer;

 private:
  void Restart();
  int interval_ = 1000;
  bool timerEnabled_ = false;
  int timerId_ = 0;
};

enum class MouseButton { Left, Right, Middle };

class TrayIcon : public Control {
 public:
  using Control::Control;
  // Idle or Connected: the tray's two pictures. Add and Remove announce Prop::Visible.
  PictureId Picture() const { return picture_; }
  void SetPicture(PictureId p);
  const std::string& Tip() const { return tip_; }
  void SetTip(std::string t);
  bool Shown() const { return shown_; }
  void Add();     // into the notification area
  void Remove();  // out of it
  // Fired by the backend for a button pressed over the icon, with the cursor position.
  std::function<void(MouseButton, int x, int y)> OnMouseDown;
  void MouseDown(MouseButton b, int x, int y) {
    if (OnMouseDown) OnMouseDown(b, x, y);
  }

 private:
  PictureId picture_ = PictureId::Idle;
  std::string tip_;
  bool shown_ = false;
};

}  // namespace ui
