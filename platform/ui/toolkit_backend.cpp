/*
 * Turns wake-ups and timer ticks into ProcessMessages calls, and makes and destroys form windows
 * through the binding registry. Both event paths meet in Dispatch, whose counter ProcessEvents
 * reads to decide whether toolkit events may run.
 */
#include "platform/ui/toolkit_backend.h"

#include <algorithm>
#include <optional>

#include "platform/ui/reported.h"

namespace ui {

void ToolkitBackend::CreateWindow(Form& f) {
  if (FindBinding(&f)) return;
  bindings_.Add(f, MakeFormBinding(f))->Apply(Prop::All);
  f.SetHandleAllocated(true);
  RunReported([&] { f.Resized(); });
}

void ToolkitBackend::DestroyWindow(Form& f) {
  for (Control* c : f.Controls()) Forget(c);
  Forget(&f);
  f.SetHandleAllocated(false);
}

void ToolkitBackend::RunLoop() {
  TimersChanged();
  Wake();  // what was posted before the loop
  RunToolkitLoop();
}

void ToolkitBackend::Wake() {
  // exchange returns the old flag, so of several threads posting at once just one calls PostWake.
  if (wakePending_.exchange(true)) return;
  PostWake();
}

void ToolkitBackend::WakeArrived() {
  // Cleared before Dispatch, so a post made while messages run asks for a new wake-up.
  wakePending_ = false;
  Dispatch();
}

void ToolkitBackend::ProcessEvents() {
  if (dispatching_ == 0 && OnUiThread()) RunWaitingEvents();
}

void ToolkitBackend::TimersChanged() {
  const std::optional<std::chrono::milliseconds> next = Application::Instance().TimeToNextTimer();
  if (!next) {
    StopTimer();
    return;
  }
  // A timer due in two days is armed for 86400000 ms; TimerFired then arms the remainder.
  ArmTimer(std::clamp<int64_t>(next->count(), ShortestWaitMs(), kLongestWaitMs));
}

void ToolkitBackend::TimerFired() {
  Dispatch();
  TimersChanged();
}

void ToolkitBackend::Dispatch() {
  ++dispatching_;
  Application::Instance().ProcessMessages();
  --dispatching_;
}

void ToolkitBackend::BindNew(Form& f,
                             const std::function<std::unique_ptr<ControlBinding>(Control&)>& make) {
  bindings_.BindNew(f, make);
}

Button* ToolkitBackend::DefaultButton(const Form& f) {
  for (Control* c : f.Controls())
    if (auto* b = dynamic_cast<Button*>(c); b && b->IsDefault() && b->Enabled() && b->Visible())
      return b;
  return nullptr;
}

}  // namespace ui
