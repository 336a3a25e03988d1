#pragma once
// The windows the running Win32 backend bound to a model, for the binding tests: a form's or a
// control's window, the label of an edit, the menu of a popup menu as last opened, the tray
// icon's binding. nullptr when the application does not run on the Win32 backend or the model
// has no binding. UI thread.
#include "platform/ui/controls.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

class TrayBinding;

HWND WindowOf(const Control& c);
HWND EditLabelOf(const Edit& e);
HMENU MenuOf(const PopupMenu& m);
const TrayBinding* TrayOf(const TrayIcon& t);

}  // namespace ui::win32
