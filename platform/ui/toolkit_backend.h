#pragma once
// What the two desktop backends (qt/, win32/) share, so that each holds only its toolkit's
// calls: the bindings of the models (ControlBinding), a form's window made and destroyed, the
// wake-ups, the dispatch guard and the wake-up timer. UI thread only, except Wake, which any
// thread may call.
//
// The loop: a post wakes the loop through the toolkit (PostWake) at most once until that wake-up
// has arrived (WakeArrived); one toolkit timer is armed for the next due application timer
// (ArmTimer, at least the toolkit's ShortestWaitMs and at most a day, re-armed when a timer
// changes) and runs TimerFired. Both run the application's ProcessMessages under the dispatch
// guard: while it runs, ProcessEvents lets no toolkit event through, so wake-ups cannot nest
// without bound; run from a handler, ProcessEvents runs the toolkit's waiting events
// (RunWaitingEvents) first.
//
// A form's window is its form binding (MakeFormBinding); its controls are bound when the form
// binding asks (BindNew), and go before the form's window when it is destroyed. The toolkit's
// destructor forgets every binding (ForgetAll) while the toolkit still runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/binding_registry.h"
#include "platform/ui/control_binding.h"
#include "platform/ui/controls.h"

namespace ui {

class ToolkitBackend : public Backend {
 public:
  ToolkitBackend() = default;
  ~ToolkitBackend() override = default;
  ToolkitBackend(const ToolkitBackend&) = delete;
  ToolkitBackend& operator=(const ToolkitBackend&) = delete;

  void CreateWindow(Form& f) final;
  void DestroyWindow(Form& f) final;
  void RunLoop() final;
  void Wake() final;
  void ProcessEvents() final;
  void TimersChanged() final;

  // The binding of a control; nullptr when it has none.
  ControlBinding* FindBinding(const Control* c) const { return bindings_.Find(c); }
  // Deletes the binding of a control (and with it what shows it), if there is one.
  void Forget(Control* c) { bindings_.Forget(c); }

 protected:
  // The longest wait the wake-up timer is armed for; it is re-armed when a timer changes.
  static constexpr int64_t kLongestWaitMs = int64_t{24} * 3600 * 1000;

  // The binding of a form to its top-level window.
  virtual std::unique_ptr<ControlBinding> MakeFormBinding(Form& f) = 0;
  // Hands one wake-up to the UI thread, which then calls WakeArrived. Any thread; never blocks.
  virtual void PostWake() = 0;
  virtual bool OnUiThread() const = 0;
  // Runs the toolkit's loop until the application has terminated.
  virtual void RunToolkitLoop() = 0;
  // Runs the toolkit's waiting events without blocking.
  virtual void RunWaitingEvents() = 0;
  // Arms the toolkit's one timer to call TimerFired once in `ms`; StopTimer disarms it.
  virtual void ArmTimer(int64_t ms) = 0;
  virtual void StopTimer() = 0;
  // The shortest wait the toolkit's timer is armed for.
  virtual int64_t ShortestWaitMs() const { return 0; }

  void WakeArrived();
  void TimerFired();
  // Binds every control of `f` that has no binding yet with make(control) (null: it needs none)
  // and applies its properties.
  void BindNew(Form& f, const std::function<std::unique_ptr<ControlBinding>(Control&)>& make);
  // Forgets every binding; the toolkit's destructor calls it first, while the toolkit and the
  // backend are whole.
  void ForgetAll() { bindings_.ForgetAll(); }
  // The button Enter on `f` presses: its first default button that is enabled and shown; null
  // when there is none.
  static Button* DefaultButton(const Form& f);

 private:
  void Dispatch();

  std::atomic<bool> wakePending_{false};
  int dispatching_ = 0;  // Dispatch calls running now
  BindingRegistry<ControlBinding> bindings_;
};

}  // namespace ui
