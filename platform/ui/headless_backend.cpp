// The headless backend: no toolkit. Windows are their models only; the loop waits on a
// condition variable for posts and, on the real clock, for the next due timer.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/reported.h"

namespace ui {

namespace {

using std::chrono::milliseconds;

class HeadlessBackend : public Backend {
 public:
  std::string Name() const override { return "headless"; }
  bool Supports(Capability) const override { return false; }
  void CreateWindow(Form& f) override {
    if (f.HandleAllocated()) return;
    f.SetHandleAllocated(true);
    RunReported([&] { f.Resized(); });
  }
  void DestroyWindow(Form& f) override { f.SetHandleAllocated(false); }
  void MessageBox(const std::string&, const std::string&, MessageKind) override {}  // recorded
  ScreenSize Screen() const override { return ScreenSize{}; }
  void SetCursor(Cursor) override {}

  void RunLoop() override {
    Application& app = Application::Instance();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = false;
    }
    while (!app.Terminated()) {
      app.ProcessMessages();
      if (app.Terminated()) break;
      std::unique_lock<std::mutex> lock(mutex_);
      auto ready = [&] { return woken_ || quit_; };
      const std::optional<milliseconds> next = app.TimeToNextTimer();
      if (next) {
        cv_.wait_for(lock, *next, ready);
      } else {
        cv_.wait(lock, ready);
      }
      woken_ = false;
      if (quit_) break;
    }
  }
  void Quit() override {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    cv_.notify_all();
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  void ProcessEvents() override {}
  // A timer started or stopped from another handler: the wait recomputes its deadline.
  void TimersChanged() override { Wake(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace ui
