#pragma once
// A form bound to its top-level window. The window's close box asks the form (Form::Close),
// moving and resizing the window are stored in the form, and Enter presses the form's default
// button. The window flags follow the form's border icons and stay-on-top; Form::BringToFront
// (which Form::Show ends with) brings the window to the front and activates it.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/qt/binding.h"

namespace ui::qt {

class FormBinding;

class FormWidget : public QWidget {
 public:
  explicit FormWidget(FormBinding& b) : binding_(b) {}

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  FormBinding& binding_;
};

class FormBinding : public WidgetBinding<Form, FormWidget, false> {
 public:
  FormBinding(QtBackend& be, Form& f);

  void OnClose(QCloseEvent* e);
  void OnResize();
  void OnMove();
  void OnEnter();

 protected:
  void Update(Prop p) override;

 private:
  // The window stays on top when its form does, and so does every other window of ours while the
  // main form does, so that none opens beneath the main window.
  void ApplyFlags();
  bool AboveTheMainForm() const;
  void ApplyVisible();
  // Brings the window back from every state (hidden, minimised, covered) to the front, active.
  void Reveal();
  // A window shown for the first time gives the focus to its first control in Tab order.
  void FocusFirstControl();
  // A form places itself from its client size, but a window manager adds a frame around it once
  // the window is mapped: a window whose frame then runs off the screen moves back in, so a form
  // at the bottom-right corner keeps its bottom row of buttons on the screen.
  void KeepFrameOnScreen();
};

}  // namespace ui::qt
