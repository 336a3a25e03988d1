#pragma once
// The Win32 backend: a Windows message loop runs the application's loop, and each model is bound
// to a window (Binding). What both desktop backends share is ToolkitBackend's. UI thread only,
// except Wake, Quit and PostWindowMessage, which any thread may call.
//
// The loop: posted closures and due timers run from a hidden message-only window, woken by a
// posted message (the wake-up) and by one window timer (the wake-up timer, at least
// USER_TIMER_MINIMUM); WM_TIMER comes only when no other message waits, as the application's
// timers must. Keyboard input of the active form goes through IsDialogMessageW first, so Tab
// walks the controls in their order and Enter presses the default button. Quit ends the loop
// whatever a window answers to its close, and ends the message boxes that are open (WM_QUIT).
// A message box answered gives the activation and the focus back to the window and the control
// that had them before it.
//
// Windows: every form's window is owned by a hidden top-level window of the application, so no
// form has a taskbar button; forms other than the main one are owned by the main form's window,
// so they open in front of it (and above it while it stays on top).
//
// The end the Windows way: the hidden owner is what taskkill (without /F) closes and what the
// end of the session asks; its WM_CLOSE is Application::RequestEnd(Soon), its WM_ENDSESSION
// RequestEnd(Now) before it answers, and WM_QUERYENDSESSION agrees. A form's own close box only
// ever asks its form.
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/controls.h"
#include "platform/ui/toolkit_backend.h"
#include "platform/ui/win32/binding.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

class Win32Backend : public ToolkitBackend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  std::string Name() const override { return "win32"; }
  bool Supports(Capability c) const override { return c == Capability::Desktop; }
  bool RecordsMessageBoxes() const override { return false; }
  void MessageBox(const std::string& text, const std::string& caption, MessageKind kind) override;
  ScreenSize Screen() const override;
  void SetCursor(Cursor c) override;
  void Quit() override;
  void HideTaskbarButton() override {}  // no form ever has one: see above
  bool PostWindowMessage(Form& f, unsigned msg, uint32_t w, int32_t l) override;

  // The binding of a control; nullptr when it has none.
  Binding* Find(const Control* c) const { return static_cast<Binding*>(FindBinding(c)); }
  // Binds the controls of a form that have none yet; their windows go onto `parent`, then the
  // form's windows are put into Tab order.
  void BindControls(Form& f, HWND parent);
  // Stacks the form's control windows in Tab order (Tab walks WS_TABSTOP windows in z-order).
  void ApplyTabOrder(const Form& f);
  // Enter on a form presses its default button; its control id, 0 when it has none.
  int DefaultButtonId(const Form& f) const;
  // The window a form's window is owned by.
  HWND OwnerFor(const Form& f) const;
  // The cursor the application shows over its windows; null: each window's own.
  HCURSOR OverrideCursor() const { return cursor_; }
  // Records the form's window for PostWindowMessage (null: it has none).
  void SetFormWindow(const Form& f, HWND h);
  HWND FormWindow(const Form& f) const;
  // False when the system lets the process make no top-level window (wine without a display):
  // the application then runs headless.
  bool HasDesktop() const { return owner_ != nullptr; }

 private:
  std::unique_ptr<ControlBinding> MakeFormBinding(Form& f) override;
  void PostWake() override;
  bool OnUiThread() const override;
  void RunToolkitLoop() override;
  void RunWaitingEvents() override;
  void ArmTimer(int64_t ms) override;
  void StopTimer() override;
  int64_t ShortestWaitMs() const override { return USER_TIMER_MINIMUM; }
  static LRESULT CALLBACK MessageWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  bool Translate(MSG& m);

  HWND messageWindow_ = nullptr;  // wake-ups and the timer
  HWND owner_ = nullptr;          // the hidden owner of every form's window
  HCURSOR cursor_ = nullptr;
  DWORD thread_ = 0;
  mutable std::mutex windowsMutex_;
  std::map<const Form*, HWND> windows_;
};

// The Win32 backend the application runs on; nullptr when it runs on another.
Win32Backend* Running();

}  // namespace ui::win32
