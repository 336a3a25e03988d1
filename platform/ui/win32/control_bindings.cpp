/*
 * Chooses the binding for a control by trying one control type after another; the first attempt
 * that yields a binding ends the search, and a null one moves on to the next.
 */
#include "platform/ui/win32/control_bindings.h"

#include "platform/ui/binding_registry.h"

namespace ui::win32 {

std::unique_ptr<Binding> MakeControlBinding(Win32Backend& be, Control& c, HWND parent) {
  std::unique_ptr<Binding> b;
  if ((b = BindAs<Binding, LabelBinding, Label>(be, c, parent))) return b;
  if ((b = BindAs<Binding, EditBinding, Edit>(be, c, parent))) return b;
  if ((b = BindAs<Binding, ButtonBinding, Button>(be, c, parent))) return b;
  if ((b = BindAs<Binding, GridBinding, StringGrid>(be, c, parent))) return b;
  if ((b = BindAs<Binding, ListBinding, ListBox>(be, c, parent))) return b;
  if ((b = BindAs<Binding, TreeBinding, TreeView>(be, c, parent))) return b;
  if ((b = BindAs<Binding, MemoBinding, Memo>(be, c, parent))) return b;
  if ((b = BindAs<Binding, MenuBinding, PopupMenu>(be, c, parent))) return b;
  // Reached after eight null attempts; if this one is null too, the caller gets null.
  return BindAs<Binding, TrayBinding, TrayIcon>(be, c, parent);
}

}  // namespace ui::win32
