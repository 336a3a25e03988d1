#include "platform/ui/win32/handles_of.h"

#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/win32_backend.h"

namespace ui::win32 {

namespace {

template <typename B>
B* BindingOf(const Control& c) {
  Win32Backend* be = Running();
  return be ? dynamic_cast<B*>(be->Find(&c)) : nullptr;
}

}  // namespace

HWND WindowOf(const Control& c) {
  Binding* b = BindingOf<Binding>(c);
  return b ? b->Handle() : nullptr;
}

HWND EditLabelOf(const Edit& e) {
  auto* b = BindingOf<EditBinding>(e);
  return b ? b->LabelHandle() : nullptr;
}

HMENU MenuOf(const PopupMenu& m) {
  auto* b = BindingOf<MenuBinding>(m);
  return b ? b->Menu() : nullptr;
}

const TrayBinding* TrayOf(const TrayIcon& t) {
  return BindingOf<TrayBinding>(t);
}

}  // namespace ui::win32
