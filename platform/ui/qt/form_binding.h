#pragma once
// A form bound to its top-level window. The window's close box asks the form (Form::Close),
// moving and resizing the window are stored in the form, and Enter presses the form's default
// button. The window flags follow the form's border icons and stay-on-top; Form::BringToFront
// (which Form::Show ends with) brings the window to the front and activates it. Without a
// notification area the main form's window, which only the tray icon could bring back, is
// minimised where it would be hidden and keeps its taskbar button (form_reach.cpp).
// Each time the window appears, and whenever its screen's panels change, its frame is fitted
// into the screen's available geometry (screen_fit.h): a window too big for the screen gives up
// size in its scrolling views, and one that runs past the panels moves back inside.
#include <QCloseEvent>
#include <QEvent>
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
  void changeEvent(QEvent* e) override;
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
  // The window was minimised or restored: a window restored from the minimised stand-in of a
  // hidden form shows the form again.
  void OnStateChanged();
  // The desktop's notification area came or went (TrayPresence): without one the main form's
  // window keeps its taskbar button, and a hidden one waits minimised; with one, as usual.
  void TrayPresenceChanged();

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
  // True for the main form's window while the desktop has no notification area.
  bool KeepsTaskbarButton() const;
  // True when hiding the window now would leave the running program out of reach.
  bool MinimisesForHide() const;
  // A form places itself from its client size on the whole screen, but panels take part of the
  // screen and a window manager adds a frame around the window once it is mapped: the window
  // shrinks and moves until its frame lies inside the available geometry (FitClient), so a form
  // at the bottom-right corner keeps its bottom row of buttons on the screen, above the panel.
  void FitToScreen();
  // Fits the window again once the window manager has framed it, polling the frame for at most
  // kFrameTries times kFramePollMs; a window manager that draws no frame gets the last fit.
  void FitWhenFramed(int triesLeft);
  // The least width that keeps the caption whole, within the width the screen has.
  int CaptionMinimum() const;

  bool minimisedForHide_ = false;  // the form is hidden; its window is minimised in its stead
  bool shownBefore_ = false;       // the window has been shown once
};

}  // namespace ui::qt
