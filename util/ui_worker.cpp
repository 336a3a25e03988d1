#include "util/ui_worker.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sys/background_threads.h"
#include "platform/ui/application.h"

struct UiWorker::Shared {
  std::mutex mutex;
  bool closed = false;     // the worker is gone: nothing more is posted or run
  uint64_t latest = 0;     // the generation of the latest Start
  uint64_t delivered = 0;  // the latest generation whose result has been handled
};

namespace {

std::atomic<int> threadsRunning{0};

}  // namespace

int UiWorker::ThreadsRunning() {
  return threadsRunning.load();
}

UiWorker::UiWorker() : shared_(std::make_shared<Shared>()) {}

UiWorker::~UiWorker() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
}

bool UiWorker::Pending() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->delivered != shared_->latest;
}

void UiWorker::StartClosure(std::function<std::function<void()>()> work) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    generation = ++shared_->latest;
  }
  threadsRunning.fetch_add(1);
  try {
    platform::sys::StartBackgroundThread(
        [shared = shared_, generation, work = std::move(work)]() mutable {
          Run(std::move(shared), generation, std::move(work));
          threadsRunning.fetch_sub(1);  // what the work captured is gone by now
        });
  } catch (...) {
    threadsRunning.fetch_sub(1);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->delivered = generation;  // nothing is on its way: not pending
    throw;
  }
}

void UiWorker::Run(std::shared_ptr<Shared> shared, uint64_t generation,
                   std::function<std::function<void()>()> work) {
  std::function<void()> apply;
  try {
    apply = work();
  } catch (...) {
    // Nothing to deliver; the UI thread still learns that this generation is over.
  }
  work = nullptr;  // its captures go on this thread, before it counts as ended
  std::lock_guard<std::mutex> lock(shared->mutex);
  // Posting under the lock: once the destructor has run, nothing reaches the application.
  if (shared->closed || shared->latest != generation) return;
  ui::Application::Instance().Post([shared, generation, apply = std::move(apply)] {
    {
      std::lock_guard<std::mutex> uiLock(shared->mutex);
      if (shared->closed || shared->latest != generation) return;
      shared->delivered = generation;
    }
    if (apply) apply();  // the owner is alive: it is destroyed on this thread, after `closed`
  });
}
