#pragma once
// The binding of a leaf control, chosen by its model's type, for both desktop backends. `Kit`
// names the toolkit's binding classes: Base, Label, Edit, Button, Grid, List, Tree, Memo, Menu
// and Tray, each made from (backend, model, parent). A timer needs none: it runs on the loop.
// UI thread.
#include <memory>

#include "platform/ui/controls.h"

namespace ui {

// The binding B of `c` when `c` is a Model, made from (be, model, args...); nullptr otherwise.
template <typename Base, typename B, typename Model, typename Backend, typename... Args>
std::unique_ptr<Base> BindAs(Backend& be, Control& c, Args... args) {
  auto* m = dynamic_cast<Model*>(&c);
  if (!m) return nullptr;
  return std::make_unique<B>(be, *m, args...);
}

// The binding of `c`, what shows it made on `parent`; nullptr for a control that needs none.
template <typename Kit, typename Backend, typename Parent>
std::unique_ptr<typename Kit::Base> MakeLeafBinding(Backend& be, Control& c, Parent parent) {
  using Base = typename Kit::Base;
  std::unique_ptr<Base> b;
  if ((b = BindAs<Base, typename Kit::Label, Label>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::Edit, Edit>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::Button, Button>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::Grid, StringGrid>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::List, ListBox>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::Tree, TreeView>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::Memo, Memo>(be, c, parent))) return b;
  if ((b = BindAs<Base, typename Kit::Menu, PopupMenu>(be, c, parent))) return b;
  return BindAs<Base, typename Kit::Tray, TrayIcon>(be, c, parent);
}

}  // namespace ui
