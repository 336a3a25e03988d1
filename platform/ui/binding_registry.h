#pragma once
// The bindings a desktop backend keeps: at most one per control, found by the control, owned
// here. B is the bindings' class (ControlBinding). UI thread.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/form.h"

namespace ui {

template <typename B>
class BindingRegistry {
 public:
  B* Find(const Control* c) const {
    auto it = bindings_.find(const_cast<Control*>(c));
    return it == bindings_.end() ? nullptr : it->second.get();
  }
  B* Add(Control& c, std::unique_ptr<B> b) {
    B* raw = b.get();
    bindings_[&c] = std::move(b);
    return raw;
  }
  // Deletes the binding of `c`, if there is one. It leaves the registry first, so a binding
  // that forgets itself finds nothing of it here while it goes.
  void Forget(Control* c) {
    auto it = bindings_.find(c);
    if (it == bindings_.end()) return;
    std::unique_ptr<B> b = std::move(it->second);
    bindings_.erase(it);
  }
  // Binds every control of `f` that has no binding yet with make(control) (null: it needs
  // none, as a timer) and applies all its properties; gives whether any was bound.
  template <typename Make>
  bool BindNew(Form& f, Make&& make) {
    bool bound = false;
    for (Control* c : f.Controls()) {
      if (Find(c)) continue;
      std::unique_ptr<B> b = make(*c);
      if (!b) continue;
      Add(*c, std::move(b))->Apply(Prop::All);
      bound = true;
    }
    return bound;
  }
  // Forgets every binding: the controls' first, since a form's window owns its controls'
  // windows, then the forms', which are left without a window.
  void ForgetAll() {
    std::vector<Control*> forms, others;
    for (auto& [c, b] : bindings_) (dynamic_cast<Form*>(c) ? forms : others).push_back(c);
    for (Control* c : others) Forget(c);
    for (Control* c : forms) {
      Forget(c);
      static_cast<Form*>(c)->SetHandleAllocated(false);
    }
  }

 private:
  std::map<Control*, std::unique_ptr<B>> bindings_;
};

}  // namespace ui
