#pragma once
// One model bound to what shows it in a toolkit (a widget, a window): what every binding of both
// desktop backends shares. The model announces each change (ControlObserver::Changed) and the
// binding applies it (Apply). Changes that come from the toolkit itself (typing, dragging a
// column, resizing the window) are stored in the model inside FromToolkit, so they do not come
// back; the handlers they run are reported as the loop reports them. A control destroyed before
// its binding is forgotten by the backend, which deletes the binding. UI thread.
#include "platform/ui/form.h"
#include "platform/ui/reported.h"

namespace ui {

class ToolkitBackend;

class ControlBinding : public ControlObserver {
 public:
  ControlBinding(ToolkitBackend& owner, Control& c);
  ~ControlBinding() override;
  ControlBinding(const ControlBinding&) = delete;
  ControlBinding& operator=(const ControlBinding&) = delete;

  void Changed(Control&, Prop p) override;
  // The control is being destroyed: the backend forgets it, which deletes this binding.
  void Detached(Control& c) override;
  // Applies the model's property `p` (Prop::All: every one) to the toolkit.
  virtual void Apply(Prop p) = 0;

 protected:
  // The model's changes no longer reach this binding (a binding that is going, before it
  // destroys what shows the model).
  void StopObserving();
  template <typename Fn>
  void FromToolkit(Fn&& fn) {
    const bool was = fromToolkit_;
    fromToolkit_ = true;
    RunReported(fn);
    fromToolkit_ = was;
  }

  Control* control_;  // null once the control is being destroyed

 private:
  ToolkitBackend& owner_;
  bool fromToolkit_ = false;
};

}  // namespace ui
