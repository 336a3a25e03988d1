#include "platform/tcp/connection_set.h"

#include <utility>

namespace platform::tcp::detail {

int ConnectionSet::Launch(io::Socket socket, std::string peer, ConnectionContext context) {
  auto entry = std::make_unique<Entry>(this, socket, std::move(peer), std::move(context));
  Entry* e = entry.get();
  // Held across the start so that the new thread, which takes the lock before it ends, always
  // finds its own handle recorded.
  std::lock_guard lock(mu_);
  int err = startHook_ ? startHook_() : 0;
  if (err == 0) {
    err = e->thread.Start(kConnectionStackSize, &ConnectionSet::Run, e);
  }
  if (err == 0) {
    live_.insert(entry.release());
  } else {
    e->connection.Close();
  }
  return err;
}

void ConnectionSet::Run(void* entry) {
  auto* e = static_cast<Entry*>(entry);
  e->set->server_.Serve(e->connection);
  e->set->Finish(e);
}

void ConnectionSet::Finish(Entry* entry) {
  {
    std::lock_guard lock(mu_);
    live_.erase(entry);
    if (!entry->detached) finished_.push_back(std::move(entry->thread));
    ended_.notify_all();
  }
  delete entry;
}

void ConnectionSet::JoinFinished() {
  std::vector<StackSizedThread> done;
  {
    std::lock_guard lock(mu_);
    done.swap(finished_);
  }
  for (StackSizedThread& t : done) t.Join();
}

void ConnectionSet::CloseAllAndWait() {
  {
    std::unique_lock lock(mu_);
    Entry* self = nullptr;
    for (Entry* e : live_) {
      e->connection.Close();
      if (e->thread.IsCurrent()) self = e;
    }
    // A handler that stops its own server cannot wait for its own end.
    if (self != nullptr) self->detached = true;
    ended_.wait(lock, [&] { return live_.size() <= (self != nullptr ? 1u : 0u); });
    if (self != nullptr) self->thread.Detach();
  }
  JoinFinished();
}

size_t ConnectionSet::Count() const {
  std::lock_guard lock(mu_);
  return live_.size();
}

void ConnectionSet::SetStartHook(std::function<int()> hook) {
  std::lock_guard lock(mu_);
  startHook_ = std::move(hook);
}

}  // namespace platform::tcp::detail
