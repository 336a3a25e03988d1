#pragma once
// A form bound to its top-level window. The close box asks the form (Form::Close), moving and
// resizing the window are stored in the form (in design pixels), Enter presses the form's default
// button (DM_GETDEFID for IsDialogMessageW). The window's frame follows the form's border icons
// and stay-on-top; Esc closes the window as its close box does; Form::BringToFront (which
// Form::Show ends with) brings the window back from hidden or minimised to the front, active.
// Messages in the application's range (WM_APP to 0xBFFF) go to Form::OnMessage; the tray callback
// goes to the form's tray icon, and the shell's "TaskbarCreated" adds the tray icon again. The main
// window hidden while its tray icon is not in the notification area would leave nothing to click:
// it is minimised instead. A window larger than the work area of its monitor is made smaller, by
// the room its stretching controls can give (Fitting), and moved into it. The layout follows the
// window's resolution (GetDpiForWindow at first, then WM_DPICHANGED), and so do the title bar's
// pictures.
#include "platform/ui/controls.h"
#include "platform/ui/win32/binding.h"
#include "platform/ui/win32/layout.h"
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
  // What a control stretched between two edges keeps when a form shrinks to fit the screen,
  // in design pixels: the grid its header and a row.
  static constexpr int kLeastStretch = 40;

  FormBinding(Win32Backend& be, Form& f);
  ~FormBinding() override;
  void Apply(Prop p) override;
  // The binding of a form window of ours; nullptr for any other window.
  static FormBinding* Of(HWND h);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Adopt(HWND h) { hwnd_ = h; }
  // The resolution the form is laid out for: its window's, from WM_DPICHANGED on.
  int Dpi() const { return dpi_ > 0 ? dpi_ : SystemDpi(); }

 private:
  Form& form() const { return As<Form>(); }
  Layout& layout() const { return Layout::For(Dpi()); }
  DWORD Style() const;
  void ApplyFrame();
  void ApplyStayOnTop();
  bool AboveTheMainForm() const;
  void ApplyBounds();
  SIZE FrameSize() const;
  RECT WorkArea() const;
  SIZE Fitting(const RECT& work) const;
  void FitWorkArea();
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
  void ApplyIcons();
  void OnDpiChanged(int dpi, const RECT& suggested);
  // Gives the close to the form; true when the window went with it (nothing may follow).
  bool OnClose();
  void OnTray(WPARAM id, LPARAM what, bool recreate);

  const Form* key_;        // what the backend knows the window by, for as long as it lives
  bool applying_ = false;  // our own SetWindowPos: its WM_SIZE and WM_MOVE are not the user's
  HWND focus_ = nullptr;   // the control that had the focus when the window was deactivated
  bool minimisedForHide_ = false;
  int dpi_ = 0;  // 0: not known yet (the window is being made)
};

}  // namespace ui::win32
