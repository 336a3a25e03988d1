/*
 * Finds the toolkit object behind a model by looking up its binding in the running backend; a
 * failed step gives nullptr.
 */
#include "platform/ui/qt/widgets_of.h"

#include "platform/ui/qt/control_bindings.h"
#include "platform/ui/qt/qt_backend.h"

namespace ui::qt {

namespace {

template <typename B>
B* BindingOf(const Control& c) {
  QtBackend* be = Running();
  // The cast also turns down a binding of another kind than the caller asked for.
  return be ? dynamic_cast<B*>(be->Find(&c)) : nullptr;
}

}  // namespace

QWidget* WidgetOf(const Control& c) {
  Binding* b = BindingOf<Binding>(c);
  return b ? b->Widget() : nullptr;
}

QLabel* EditLabelOf(const Edit& e) {
  auto* b = BindingOf<EditBinding>(e);
  return b ? b->LabelWidget() : nullptr;
}

QMenu* MenuOf(const PopupMenu& m) {
  auto* b = BindingOf<MenuBinding>(m);
  return b ? b->Menu() : nullptr;
}

QSystemTrayIcon* TrayOf(const TrayIcon& t) {
  auto* b = BindingOf<TrayBinding>(t);
  return b ? b->Tray() : nullptr;
}

}  // namespace ui::qt
