#include "platform/sys/background_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::sys {

namespace {

struct Entry {
  std::thread thread;
  bool returned = false;  // its `fn` has returned: the thread is ending
};

struct Registry {
  std::mutex mutex;
  std::condition_variable returned;  // an entry's `fn` has returned
  std::list<Entry> entries;          // a thread's entry stays put until it is joined
};

Registry& TheRegistry() {
  // Never destroyed: a thread that runs on past the process's end touches it last.
  static Registry* registry = new Registry;
  return *registry;
}

// Takes out the threads whose `fn` has returned, for a join after the lock: they have nothing
// left to do but end.
std::vector<std::thread> TakeReturned(Registry& r) {
  std::vector<std::thread> ending;
  for (auto it = r.entries.begin(); it != r.entries.end();) {
    if (it->returned) {
      ending.push_back(std::move(it->thread));
      it = r.entries.erase(it);
    } else {
      ++it;
    }
  }
  return ending;
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();  // one let go at exit (below) is not
  }
}

// At an exit that runs the atexit handlers (Linux): the ones that returned are joined and the
// rest let go, so that no thread is left unjoined and unreleased (ThreadSanitizer reports such
// a thread as leaked).
void JoinOrReleaseAtExit() {
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  std::vector<std::thread> ending = TakeReturned(r);
  for (Entry& e : r.entries) {
    if (e.thread.joinable()) e.thread.detach();
  }
  lock.unlock();
  JoinAll(ending);
}

Registry& RegistryWithExitHandler() {
  static const bool registered = std::atexit(JoinOrReleaseAtExit) == 0;
  (void)registered;
  return TheRegistry();
}

}  // namespace

void StartBackgroundThread(std::function<void()> fn) {
  Registry& r = RegistryWithExitHandler();
  std::unique_lock<std::mutex> lock(r.mutex);
  std::vector<std::thread> ending = TakeReturned(r);
  auto entry = r.entries.emplace(r.entries.end());
  try {
    // The new thread touches its entry only under the lock, which this thread holds until the
    // entry has its thread.
    entry->thread = std::thread([&r, &e = *entry, fn = std::move(fn)]() mutable {
      fn();
      fn = nullptr;  // its captures go on this thread, before it counts as returned
      {
        std::lock_guard<std::mutex> done(r.mutex);
        e.returned = true;
      }
      r.returned.notify_all();
    });
  } catch (...) {
    r.entries.erase(entry);
    lock.unlock();
    JoinAll(ending);
    throw;
  }
  lock.unlock();
  JoinAll(ending);
}

int AwaitBackgroundThreads(std::chrono::milliseconds wait) {
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  r.returned.wait_for(lock, wait, [&] {
    return std::all_of(r.entries.begin(), r.entries.end(),
                       [](const Entry& e) { return e.returned; });
  });
  std::vector<std::thread> ending = TakeReturned(r);
  const int left = static_cast<int>(r.entries.size());
  lock.unlock();
  JoinAll(ending);
  return left;
}

}  // namespace platform::sys
