#include "platform/ui/win32/control_bindings.h"

namespace ui::win32 {

namespace {

// The binding B of `c` when `c` is a Model; nullptr otherwise.
template <typename B, typename Model>
std::unique_ptr<Binding> BindAs(Win32Backend& be, Control& c, HWND parent) {
  auto* m = dynamic_cast<Model*>(&c);
  return m ? std::make_unique<B>(be, *m, parent) : nullptr;
}

}  // namespace

std::unique_ptr<Binding> MakeControlBinding(Win32Backend& be, Control& c, HWND parent) {
  std::unique_ptr<Binding> b;
  if ((b = BindAs<LabelBinding, Label>(be, c, parent))) return b;
  if ((b = BindAs<EditBinding, Edit>(be, c, parent))) return b;
  if ((b = BindAs<ButtonBinding, Button>(be, c, parent))) return b;
  if ((b = BindAs<GridBinding, StringGrid>(be, c, parent))) return b;
  if ((b = BindAs<ListBinding, ListBox>(be, c, parent))) return b;
  if ((b = BindAs<TreeBinding, TreeView>(be, c, parent))) return b;
  if ((b = BindAs<MemoBinding, Memo>(be, c, parent))) return b;
  if ((b = BindAs<MenuBinding, PopupMenu>(be, c, parent))) return b;
  return BindAs<TrayBinding, TrayIcon>(be, c, parent);
}

}  // namespace ui::win32
