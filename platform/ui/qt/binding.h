#pragma once
// One model bound to its widget (ControlBinding: changes, FromToolkit, a control destroyed
// first). UI thread.
//
// The widget belongs to the binding and goes with it, unless its parent (the form's window)
// went first: then the binding holds a null pointer and applies nothing.
#include <QPointer>
#include <QWidget>
#include <type_traits>

#include "platform/ui/control_binding.h"
#include "platform/ui/controls.h"

namespace ui::qt {

class QtBackend;

class Binding : public ControlBinding {
 public:
  Binding(QtBackend& be, Control& c);
  // The control's widget; nullptr for what has none on screen (a tray icon).
  virtual QWidget* Widget() const = 0;

 protected:
  // What every widget of a control shares: bounds, visibility, enabled state, tip and font.
  void ApplyCommon(Prop p, QWidget* w);

  QtBackend& be_;
};

// What the binding of one model type to one widget type shares: it owns the widget, reaches the
// model as what it is, and applies nothing once the widget is gone. `Placed`: the widget sits
// on its form at the control's bounds (ApplyCommon runs before Update); windows, menus and tray
// icons place themselves.
template <typename Model, typename W, bool Placed = true>
class WidgetBinding : public Binding {
 public:
  WidgetBinding(QtBackend& be, Model& m, W* w) : Binding(be, m), w_(w) {}
  ~WidgetBinding() override { delete w_.data(); }
  QWidget* Widget() const override {
    if constexpr (std::is_base_of_v<QWidget, W>) {
      return w_;
    } else {
      return nullptr;
    }
  }
  void Apply(Prop p) final {
    if (!w_) return;
    if constexpr (Placed) ApplyCommon(p, w_);
    Update(p);
  }

 protected:
  Model& model() const { return *static_cast<Model*>(control_); }
  // Applies the model's own properties; the widget is there.
  virtual void Update(Prop p) = 0;

  QPointer<W> w_;
};

}  // namespace ui::qt
