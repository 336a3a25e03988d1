/*
 * Runs a plain function on a pthread with a chosen stack size. Start passes the function and its
 * argument through a heap block that the new thread frees, and keeps the thread's id as an
 * integer. Join or Detach ends the hold on the thread, after which either does nothing.
 */
#include "platform/tcp/stack_sized_thread.h"

#include <pthread.h>

#include <cstring>

namespace platform::tcp {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t fits the handle");

pthread_t Thread(std::uintptr_t native) {
  pthread_t t{};
  std::memcpy(&t, &native, sizeof t);
  return t;
}

std::uintptr_t Native(pthread_t t) {
  // Zeroed first, as a pthread_t may be narrower than the handle and the copy would leave the rest
  // unset.
  std::uintptr_t native = 0;
  std::memcpy(&native, &t, sizeof t);
  return native;
}

// What a new thread is to run, handed over through pthread_create's one argument.
struct ThreadStart {
  StackSizedThread::Body body;
  void* arg;
};

void* RunStart(void* start) {
  // Copied and freed before the body runs, so the block does not live as long as the thread.
  const ThreadStart s = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  s.body(s.arg);
  return nullptr;
}

}  // namespace

int StackSizedThread::Start(size_t stackSize, Body body, void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stackSize);
  if (err == 0) {
    auto* start = new ThreadStart{body, arg};  // the thread's once it runs
    pthread_t t{};
    err = pthread_create(&t, &attr, &RunStart, start);
    if (err == 0) {
      native_ = Native(t);
      started_ = true;
    } else {
      // No thread took the block over, so it is freed here.
      delete start;
    }
  }
  pthread_attr_destroy(&attr);
  return err;
}

void StackSizedThread::Join() {
  if (!started_) return;
  pthread_join(Thread(native_), nullptr);
  started_ = false;
}

void StackSizedThread::Detach() {
  if (!started_) return;
  pthread_detach(Thread(native_));
  started_ = false;
}

bool StackSizedThread::IsCurrent() const {
  return started_ && pthread_equal(Thread(native_), pthread_self()) != 0;
}

}  // namespace platform::tcp
