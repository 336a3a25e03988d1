/*
 * Keeps the state that controls and forms share and passes each announced change to the control's
 * observer. A form lists its controls, which enter and leave that list in their constructor and
 * destructor. When the form's client size changes, each control is laid out from a base taken when
 * its bounds or anchors were last set, not from its current bounds. Showing a form makes its
 * window first if there is none.
 */
#include "platform/ui/form.h"

#include <algorithm>
#include <utility>

#include "platform/ui/application.h"

namespace ui {

// Control

Control::Control(Form* owner, std::string name) : owner_(owner), name_(std::move(name)) {
  if (owner_) owner_->AddControl(this);
}

Control::~Control() {
  // The observer goes first, so it is already detached when the owner announces Prop::Controls.
  // The derived class is destroyed by now: an observer may treat the object only as a Control.
  if (observer_) observer_->Detached(*this);
  if (owner_) owner_->RemoveControl(this);
}

void Control::Notify(Prop p) {
  if (observer_) observer_->Changed(*this, p);
}

void Control::SetBounds(int left, int top, int width, int height) {
  Rect r{left, top, std::max(0, width), std::max(0, height)};
  const bool changed = r.left != bounds_.left || r.top != bounds_.top || r.width != bounds_.width ||
                       r.height != bounds_.height;
  bounds_ = r;
  // Taken even when the bounds are unchanged, as they now belong to the owner's present size.
  TakeAnchorBase();
  if (!changed) return;
  BoundsChanged();
  Notify(Prop::Bounds);
}

void Control::SetAnchors(unsigned a) {
  anchors_ = a;
  TakeAnchorBase();
}

void Control::TakeAnchorBase() {
  base_ = bounds_;
  if (owner_ && (owner_->ClientWidth() > 0 || owner_->ClientHeight() > 0)) {
    baseOwnerW_ = owner_->ClientWidth();
    baseOwnerH_ = owner_->ClientHeight();
  } else {
    // -1 marks an owner without a size yet; the first OwnerResized fills it in.
    baseOwnerW_ = baseOwnerH_ = -1;
  }
}

void Control::OwnerResized(int width, int height) {
  if (baseOwnerW_ < 0) {
    // The bounds were set before the owner had a size: they belong to this first size.
    baseOwnerW_ = width;
    baseOwnerH_ = height;
    return;
  }
  const int dw = width - baseOwnerW_;
  const int dh = height - baseOwnerH_;
  // Example: left 10 and width 100, anchored left and right in an owner 400 wide. At 500 the width
  // is 200, at 250 it would be -50 and becomes 0, and back at 400 it is 100 again.
  Rect r = base_;
  if (anchors_ & akRight) {
    if (anchors_ & akLeft)
      r.width += dw;
    else
      r.left += dw;
  }
  if (anchors_ & akBottom) {
    if (anchors_ & akTop)
      r.height += dh;
    else
      r.top += dh;
  }
  r.width = std::max(0, r.width);
  r.height = std::max(0, r.height);
  if (r.left == bounds_.left && r.top == bounds_.top && r.width == bounds_.width &&
      r.height == bounds_.height)
    return;
  bounds_ = r;  // the base stays, so shrinking and growing again gives the design back
  BoundsChanged();
  Notify(Prop::Bounds);
}

void Control::SetVisible(bool v) {
  if (Store(visible_, v)) Notify(Prop::Visible);
}

void Control::SetEnabled(bool e) {
  if (Store(enabled_, e)) Notify(Prop::Enabled);
}

void Control::SetHint(std::string h) {
  if (Store(hint_, std::move(h))) Notify(Prop::Hint);
}

void Control::SetBold(bool b) {
  if (Store(bold_, b)) Notify(Prop::Font);
}

void Control::SetTabOrder(int t) {
  if (Store(tabOrder_, t)) Notify(Prop::TabOrder);
}

void Control::SetFontPointSize(int pt) {
  if (pt <= 0) return;
  if (Store(fontPt_, pt)) Notify(Prop::Font);
}

// Form

Form::Form(std::string name) : Control(nullptr, std::move(name)) {
  SetVisible(false);
}

Form::~Form() {
  Application& app = Application::Instance();
  // Done here because the object is still a Form; in Control's destructor it no longer is.
  if (handle_) app.GetBackend().DestroyWindow(*this);
  if (app.MainForm() == this) app.SetMainForm(nullptr);
  // Controls that outlive the form (none should) must not reach it.
  for (Control* c : controls_) c->owner_ = nullptr;
}

void Form::SetCaption(std::string c) {
  if (Store(caption_, std::move(c))) Notify(Prop::Caption);
}

void Form::SetClientSize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  const Rect& b = Bounds();
  if (w == b.width && h == b.height) return;
  SetBounds(b.left, b.top, w, h);
  // Walks a copy, since an announcement may lead to AddControl or RemoveControl, which would
  // invalidate the iteration.
  for (Control* c : std::vector<Control*>(controls_)) c->OwnerResized(w, h);
  Resized();
}

void Form::SetPosition(int left, int top) {
  const Rect& b = Bounds();
  SetBounds(left, top, b.width, b.height);
}

void Form::SetStayOnTop(bool s) {
  if (Store(stayOnTop_, s)) Notify(Prop::StayOnTop);
}

void Form::SetBorderIcons(unsigned b) {
  if (Store(borderIcons_, b)) Notify(Prop::BorderIcons);
}

void Form::Show() {
  // A form shown before anyone made its window gets one now.
  if (!handle_) Application::Instance().CreateForm(*this);
  if (!Visible()) {
    // Visible before OnShow runs, so a handler that calls Show again does not fire OnShow twice.
    SetVisible(true);
    if (OnShow) OnShow();
  }
  BringToFront();
}

void Form::Hide() {
  SetVisible(false);
}

void Form::BringToFront() {
  if (Visible()) Notify(Prop::Front);
}

CloseAction Form::Close() {
  // Hiding is the default; OnClose may set None to keep the form open. Any other action just hides
  // it here, and the caller gets the action back.
  CloseAction action = CloseAction::Hide;
  if (OnClose) OnClose(action);
  if (action != CloseAction::None) Hide();
  return action;
}

void Form::AddControl(Control* c) {
  if (!c || c == this) return;
  if (std::find(controls_.begin(), controls_.end(), c) != controls_.end()) return;
  controls_.push_back(c);
  // Reached from Control's constructor, so the new control's own class is not built yet when this
  // goes out; an observer can note the change but not use the control fully.
  Notify(Prop::Controls);
}

void Form::RemoveControl(Control* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it == controls_.end()) return;
  controls_.erase(it);
  Notify(Prop::Controls);
}

}  // namespace ui
