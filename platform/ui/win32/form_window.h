#pragma once
// A form bound to its top-level window. The close box asks the form (Form::Close), moving and
// resizing the window are stored in the form (in design pixels), Enter presses the form's default
// button (DM_GETDEFID for IsDialogMessageW). The window's frame follows the form's border icons
// and stay-on-top; Form::BringToFront (which Form::Show ends with) brings the window back from
// hidden or minimised to the front, active. Messages in the application's range (WM_APP to
// 0xBFFF) go to Form::OnMessage; the tray callback goes to the form's tray icon, and the
// shell's "TaskbarCreated" adds the tray icon again. The main window hidden while its tray icon
// is not in the notification area would leave nothing to click: it is minimised instead.
#include "platform/ui/controls.h"
#include "platform/ui/win32/binding.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

// The window class of every form's window.
inline constexpr wchar_t kFormClass[] = L"KorvathForm";
// Registers it (again does nothing).
void RegisterFormClass();
// Registers a window class of ours: a form's (the button face, the application's icon) or a
// plain one.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc, bool form);

class FormBinding : public Binding {
 public:
  FormBinding(Win32Backend& be, Form& f);
  ~FormBinding() override;
  void Apply(Prop p) override;
  // The binding of a form window of ours; nullptr for any other window.
  static FormBinding* Of(HWND h);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Adopt(HWND h) { hwnd_ = h; }

 private:
  Form& form() const { return As<Form>(); }
  DWORD Style() const;
  void ApplyFrame();
  void ApplyStayOnTop();
  bool AboveTheMainForm() const;
  void ApplyBounds();
  void ApplyVisible();
  // Hides the window; the main form's, while its tray icon is missing, is minimised instead.
  void Conceal();
  // True for the main form while its tray icon is shown in the model but not in the
  // notification area (the shell refused it, or there is none yet).
  bool TrayMissing() const;
  // The user restored the window that was minimised in place of hiding: the form shows again.
  void RestoredByTheUser();
  void Reveal();
  void FocusFirstControl();
  void OnSize(WPARAM kind, int width, int height);
  void OnMove();
  // Gives the close to the form; true when the window went with it (nothing may follow).
  bool OnClose();
  void OnTray(WPARAM id, LPARAM what, bool recreate);

  const Form* key_;        // what the backend knows the window by, for as long as it lives
  bool applying_ = false;  // our own SetWindowPos: its WM_SIZE and WM_MOVE are not the user's
  HWND focus_ = nullptr;   // the control that had the focus when the window was deactivated
  bool minimisedForHide_ = false;
};

}  // namespace ui::win32
