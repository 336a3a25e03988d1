#pragma once
// Control models of the UI stand-in. A form owns its controls; each control holds just the
// properties the forms use and announces every change to the backend that renders it. Models
// live on the UI thread and are never touched from another thread (hand work over with
// Application::Post).
//
// Usage: a form derives from Form and holds its controls as members constructed with `this`
// as owner; a control registers itself with its owner when it is constructed and leaves it
// when it is destroyed, so AddControl is optional (calling it again does nothing). Setters
// announce a change only when the value really changes. Application::CreateForm (or
// Backend::CreateWindow) makes the window and its widgets once the controls exist; the form's
// destructor destroys the window. Handlers (OnClick, OnKeyUp, OnTimer, ...) may throw: an
// exception that leaves a handler run by the loop or by a backend event is shown by the
// default error report, Application::ShowException.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Form;

enum class Color : uint32_t {
  Window = 0xFFFFFF,   // the normal window (edit) background
  BtnFace = 0xF0F0F0,  // the button-face background
  Red = 0xFF0000,
  Blue = 0x0000FF,
  Black = 0x000000,
};

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// Which property changed, so a backend can update just that.
enum class Prop {
  Bounds,
  Visible,
  Enabled,
  Caption,
  Text,
  Color,
  Font,
  Hint,
  Items,
  Cells,
  RowCount,
  ColWidths,
  Nodes,
  Expanded,
  Lines,
  Picture,
  Tip,
  StayOnTop,
  BorderIcons,
  All,
  Front,     // Form::BringToFront
  Popup,     // PopupMenu::Popup: open the menu at PopupX, PopupY
  Controls,  // a control joined or left the form
  AutoSize,  // Label::SetAutoSize
  Label,     // Edit::SetLabelCaption
  Default    // Button::SetDefault
};

class Control;
// A backend's binding of one control; the model calls it after every change.
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void Changed(Control& c, Prop p) = 0;
  // The control is being destroyed; the observer must forget it.
  virtual void Detached(Control& c) { (void)c; }
};

class Control {
 public:
  Control(Form* owner, std::string name);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  Form* Owner() const { return owner_; }
  const Rect& Bounds() const { return bounds_; }
  void SetBounds(int left, int top, int width, int height);
  // The edges of the owner's client area that the control keeps its distance to when the form's
  // client size changes (left and right: it stretches; right only: it moves).
  unsigned Anchors() const { return anchors_; }
  void SetAnchors(unsigned a);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string h);
  bool Bold() const { return bold_; }
  void SetBold(bool b);
  int FontPointSize() const { return fontPt_; }
  void SetFontPointSize(int pt);
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int t) { tabOrder_ = t; }

  void SetObserver(ControlObserver* o) { observer_ = o; }
  ControlObserver* Observer() const { return observer_; }

 protected:
  void Notify(Prop p);
  // Called after the bounds changed, before the change is announced.
  virtual void BoundsChanged() {}

 private:
  friend class Form;
  // The owner's client area changed from the size the anchors were taken at.
  void OwnerResized(int width, int height);
  void TakeAnchorBase();

  Form* owner_;
  std::string name_;
  Rect bounds_;
  unsigned anchors_ = akLeft | akTop;
  bool visible_ = true;
  bool enabled_ = true;
  bool bold_ = false;
  int fontPt_ = 8;
  int tabOrder_ = -1;
  std::string hint_;
  ControlObserver* observer_ = nullptr;
  // Bounds and owner size the anchors are measured from; baseOwnerW_ < 0: the owner had no size
  // yet, and its first size is the one the bounds were designed for.
  Rect base_;
  int baseOwnerW_ = -1, baseOwnerH_ = -1;
};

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
  // Name of a picture of our own ("to-icon", "close", "try", "auto", "ok"); empty: none.
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string p);
  bool IsDefault() const { return default_; }
  void SetDefault(bool d);
  std::function<void()> OnClick;
  void Click() {
    if (OnClick) OnClick();
  }

 private:
  std::string caption_;
  std::string picture_;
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
  // "idle" or "connected": the two pictures of our own. Add and Remove announce Prop::Visible.
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string p);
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
  std::string picture_ = "idle";
  std::string tip_;
  bool shown_ = false;
};

enum class CloseAction { None, Hide, Free };
enum BorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// A top-level window. Its controls are created by the form and registered with AddControl.
// Forms start hidden. Bounds() holds the position and the client size.
class Form : public Control {
 public:
  explicit Form(std::string name);
  ~Form() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c);
  int ClientWidth() const { return Bounds().width; }
  int ClientHeight() const { return Bounds().height; }
  // Sets the client size, moves and stretches the controls by their anchors and, when the size
  // changed, fires OnResize.
  void SetClientSize(int w, int h);
  void SetPosition(int left, int top);
  bool StayOnTop() const { return stayOnTop_; }
  void SetStayOnTop(bool s);
  unsigned BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(unsigned b);
  Color BackColor() const { return Color::BtnFace; }

  void Show();  // visible and brought to the front; fires OnShow when it was hidden
  void Hide();
  void BringToFront();
  // The close box, Alt+F4 or the system menu's Close: asks OnClose, which may change the
  // action; Hide hides, Free hides too (the form lives on), None keeps it shown. Gives the
  // action taken (a backend lets the window close only on Free).
  CloseAction Close();

  std::function<void()> OnShow;
  std::function<void(CloseAction&)> OnClose;
  std::function<void()> OnResize;
  // The backend calls this when the window's size was set or changed.
  void Resized() {
    if (OnResize) OnResize();
  }

  const std::vector<Control*>& Controls() const { return controls_; }
  void AddControl(Control* c);     // once per control; again does nothing
  void RemoveControl(Control* c);  // a control being destroyed leaves its form
  // True once a backend has made a window for the form (the "handle").
  bool HandleAllocated() const { return handle_; }
  void SetHandleAllocated(bool h) { handle_ = h; }

 private:
  std::string caption_;
  bool stayOnTop_ = false;
  unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  bool handle_ = false;
  std::vector<Control*> controls_;
};

}  // namespace ui
