#pragma once
// Control models of the UI model layer. A form owns its controls; each control holds just the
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
#include <utility>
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
  Default,   // Button::SetDefault
  TabOrder   // Control::SetTabOrder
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
  // The control's place in its form's Tab order, lowest first; -1: after the numbered ones.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int t);

  void SetObserver(ControlObserver* o) { observer_ = o; }
  ControlObserver* Observer() const { return observer_; }

 protected:
  void Notify(Prop p);
  // Stores `value` in `field`; true when that changed it (a setter then announces the change).
  template <typename T>
  static bool Store(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
  }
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
  // A window message posted to the form's window (Application::PostWindowMessage): its number
  // and its two values. Run on the UI thread by the window procedure.
  std::function<void(unsigned msg, uint32_t w, int32_t l)> OnMessage;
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
