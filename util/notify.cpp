#include "util/notify.h"

#include <atomic>
#include <string>

#include "util/log.h"

namespace {
std::atomic<MainWindowTarget*> g_target{nullptr};
}

// The owner clears the registration before the window goes away; a call that loaded the pointer
// just before may still use it, so the window stops posting only after it is unregistered.
void SetMainWindowTarget(MainWindowTarget* target) {
  g_target.store(target, std::memory_order_release);
}

void NotifyMainWindow(uint32_t w, int32_t l) {
  MainWindowTarget* target = g_target.load(std::memory_order_acquire);
  if (target != nullptr && target->HandleAllocated()) {
    target->PostNotification(w, l);
    return;
  }
  SaveErr("w=" + std::to_string(w) + " l=" + std::to_string(l) +
          " AppWorking=-1 GLBits,5=TRUE MainForm=" + (target != nullptr ? "TRUE" : "FALSE") +
          " HandleAllocated=FALSE");
}
