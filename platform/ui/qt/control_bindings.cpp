#include "platform/ui/qt/control_bindings.h"

#include "platform/ui/leaf_binding.h"

namespace ui::qt {

namespace {

// The binding classes of this toolkit, as MakeLeafBinding names them.
struct Kit {
  using Base = Binding;
  using Label = LabelBinding;
  using Edit = EditBinding;
  using Button = ButtonBinding;
  using Grid = GridBinding;
  using List = ListBinding;
  using Tree = TreeBinding;
  using Memo = MemoBinding;
  using Menu = MenuBinding;
  using Tray = TrayBinding;
};

}  // namespace

std::unique_ptr<Binding> MakeControlBinding(QtBackend& be, Control& c, QWidget* parent) {
  return MakeLeafBinding<Kit>(be, c, parent);
}

}  // namespace ui::qt
