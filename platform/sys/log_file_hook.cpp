// The append hook of the log's file, shared by both systems.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/sys/log_file.h"

namespace platform::sys {
namespace {

struct AppendHook {
  std::atomic<bool> set{false};  // spares every append the lock while no hook is set
  std::mutex mu;
  std::shared_ptr<const std::function<void()>> fn;  // guarded by mu
};

AppendHook& Hook() {
  static AppendHook* hook = new AppendHook;  // never destroyed: appends may run at exit
  return *hook;
}

}  // namespace

void SetAppendHook(std::function<void()> hook) {
  AppendHook& h = Hook();
  std::lock_guard<std::mutex> lock(h.mu);
  h.fn = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  h.set.store(h.fn != nullptr, std::memory_order_release);
}

void RunAppendHook() {
  AppendHook& h = Hook();
  if (!h.set.load(std::memory_order_acquire)) return;
  std::shared_ptr<const std::function<void()>> fn;
  {
    std::lock_guard<std::mutex> lock(h.mu);
    fn = h.fn;
  }
  if (fn) (*fn)();
}

}  // namespace platform::sys
