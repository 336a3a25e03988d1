/*
 * Keeps a binding tied to its control as observer: announced changes are applied unless the
 * toolkit caused them, and the control's end deletes the binding through its owner.
 */
#include "platform/ui/control_binding.h"

#include "platform/ui/toolkit_backend.h"

namespace ui {

ControlBinding::ControlBinding(ToolkitBackend& owner, Control& c) : control_(&c), owner_(owner) {
  c.SetObserver(this);
}

ControlBinding::~ControlBinding() {
  StopObserving();
}

void ControlBinding::StopObserving() {
  // Another observer that has since taken this place is left alone.
  if (control_ && control_->Observer() == this) control_->SetObserver(nullptr);
}

void ControlBinding::Changed(Control&, Prop p) {
  if (!fromToolkit_) Apply(p);
}

void ControlBinding::Detached(Control& c) {
  control_ = nullptr;
  owner_.Forget(&c);  // deletes this binding: nothing may follow
}

}  // namespace ui
