#pragma once
// The Qt 6 Widgets backend: the toolkit's event loop runs the application's loop, and each model
// is bound to a widget (Binding). UI thread only, except Wake, which any thread may call.
//
// The loop: posted closures and due timers run from a dispatcher object on the UI thread, woken
// by a queued call (Wake, at most one waiting) and by one single-shot timer armed for the next
// due application timer. Quit ends the loop whatever a window answers to its close, and ends the
// message boxes that are open.
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/binding.h"

namespace ui::qt {

class QtBackend : public Backend {
 public:
  // `owned`: the application object this backend made, or null when one was already there.
  explicit QtBackend(std::unique_ptr<QApplication> owned);
  ~QtBackend() override;

  std::string Name() const override { return "qt"; }
  void CreateWindow(Form& f) override;
  void DestroyWindow(Form& f) override;
  bool RecordsMessageBoxes() const override;
  void MessageBox(const std::string& text, const std::string& caption, MessageKind kind) override;
  ScreenSize Screen() const override;
  void SetCursor(Cursor c) override;
  void RunLoop() override;
  void Quit() override;
  void Wake() override;
  void ProcessEvents() override;
  void TimersChanged() override;
  void HideTaskbarButton() override { skipTaskbar_ = true; }
  bool SkipsTaskbar() const { return skipTaskbar_; }

  // The binding of a control; nullptr when it has none.
  Binding* Find(const Control* c) const;
  // Deletes the binding of a control (and with it the widget), if there is one.
  void Forget(Control* c);
  // Binds the controls of a form that have no widget yet; their widgets go into `parent`.
  void BindControls(Form& f, QWidget* parent);
  // Enter on a form presses its default button.
  void PressDefault(Form& f);

 private:
  void Dispatch();

  std::unique_ptr<QApplication> app_;
  QObject* dispatcher_ = nullptr;
  QTimer* timer_ = nullptr;
  QEventLoop* loop_ = nullptr;
  std::atomic<bool> wakePending_{false};
  bool skipTaskbar_ = false;
  std::vector<QMessageBox*> boxes_;  // the message boxes open now, innermost last
  int dispatching_ = 0;              // Dispatch calls running now
  std::map<Control*, std::unique_ptr<Binding> > bindings_;
};

// The Qt backend the application runs on; nullptr when it runs on another.
QtBackend* Running();

}  // namespace ui::qt
