#pragma once
// The Qt 6 Widgets backend: the toolkit's event loop runs the application's loop, and each model
// is bound to a widget (Binding). What both desktop backends share is ToolkitBackend's. UI
// thread only, except Wake, which any thread may call.
//
// The loop: posted closures and due timers run from a dispatcher object on the UI thread, woken
// by a queued call (the wake-up) and by one precise single-shot timer (the wake-up timer). Quit
// ends the loop whatever a window answers to its close, and ends the message boxes that are
// open.
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/qt/binding.h"
#include "platform/ui/qt/layout_scale.h"
#include "platform/ui/qt/tray_presence.h"
#include "platform/ui/toolkit_backend.h"

namespace ui::qt {

class QtBackend : public ToolkitBackend {
 public:
  // `owned`: the application object this backend made, or null when one was already there.
  explicit QtBackend(std::unique_ptr<QApplication> owned);
  ~QtBackend() override;

  std::string Name() const override { return "qt"; }
  bool Supports(Capability c) const override {
    return c == Capability::Desktop || c == Capability::KeptToTheEnd;
  }
  bool RecordsMessageBoxes() const override;
  void MessageBox(const std::string& text, const std::string& caption, MessageKind kind) override;
  // The screen in design pixels, as the forms place themselves on it.
  ScreenSize Screen() const override;
  void SetCursor(Cursor c) override;
  void Quit() override;
  void HideTaskbarButton() override { skipTaskbar_ = true; }
  bool SkipsTaskbar() const { return skipTaskbar_; }
  // Design pixels to the screen's (LayoutScale), measured from the application's font when the
  // backend starts; tests of the design geometry set it to 1 before any window is made.
  const LayoutScale& Scale() const { return scale_; }
  void SetLayoutScale(double factor) { scale_ = LayoutScale(factor); }
  // Whether the desktop has a notification area, watched from the first tray icon on.
  const TrayPresence& Tray() const { return tray_; }
  // A tray icon was made: watch the notification area. Without one the main form's window
  // takes over what the icon would do (FormBinding), and the log says why.
  void WatchTray();

  // The binding of a control; nullptr when it has none.
  Binding* Find(const Control* c) const { return static_cast<Binding*>(FindBinding(c)); }
  // Binds the controls of a form that have no widget yet; their widgets go into `parent`.
  void BindControls(Form& f, QWidget* parent);
  // Enter on a form presses its default button.
  void PressDefault(Form& f);

 private:
  std::unique_ptr<ControlBinding> MakeFormBinding(Form& f) override;
  void PostWake() override;
  bool OnUiThread() const override;
  void RunToolkitLoop() override;
  void RunWaitingEvents() override;
  void ArmTimer(int64_t ms) override;
  void StopTimer() override;

  std::unique_ptr<QApplication> app_;
  QObject* dispatcher_ = nullptr;
  QTimer* timer_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool skipTaskbar_ = false;
  LayoutScale scale_;
  TrayPresence tray_;
  std::vector<QMessageBox*> boxes_;  // the message boxes open now, innermost last
};

// The Qt backend the application runs on; nullptr when it runs on another.
QtBackend* Running();

}  // namespace ui::qt
