#include "server/host_lookup.h"

#include <condition_variable>
#include <mutex>

#include "platform/sys/background_threads.h"

struct AbandonableLookup::Shared {
  std::mutex mutex;
  std::condition_variable changed;  // a result has come, or the waits were abandoned
  bool abandoned = false;
};

namespace {

struct Result {
  bool done = false;
  std::string name;
};

}  // namespace

AbandonableLookup::AbandonableLookup() : shared_(std::make_shared<Shared>()) {}

std::string AbandonableLookup::Run(const Lookup& lookup, const std::string& ip) {
  auto result = std::make_shared<Result>();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->abandoned) return {};
  }
  platform::sys::StartBackgroundThread([shared = shared_, result, lookup, ip] {
    std::string name = lookup(ip);
    std::lock_guard<std::mutex> lock(shared->mutex);
    result->name = std::move(name);
    result->done = true;
    shared->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return result->done || shared_->abandoned; });
  return result->done ? result->name : std::string();
}

void AbandonableLookup::Abandon() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->abandoned = true;
  shared_->changed.notify_all();
}

void AbandonableLookup::Reopen() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->abandoned = false;
}
