#include "platform/tcp/stack_sized_thread.h"

#include <process.h>
#include <windows.h>

#include <cerrno>

namespace platform::tcp {
namespace {

HANDLE Handle(std::uintptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// What a new thread is to run, handed over through _beginthreadex's one argument.
struct ThreadStart {
  StackSizedThread::Body body;
  void* arg;
};

unsigned __stdcall RunStart(void* start) {
  const ThreadStart s = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  s.body(s.arg);
  return 0;
}

}  // namespace

// The size is the stack's first commit, as CreateThread takes it; the reserve is the
// executable's default.
int StackSizedThread::Start(size_t stackSize, Body body, void* arg) {
  auto* start = new ThreadStart{body, arg};  // the thread's once it runs
  errno = 0;
  const std::uintptr_t handle =
      ::_beginthreadex(nullptr, static_cast<unsigned>(stackSize), &RunStart, start, 0, nullptr);
  if (handle == 0) {
    const int err = errno;
    delete start;
    return err != 0 ? err : EAGAIN;
  }
  native_ = handle;
  started_ = true;
  return 0;
}

void StackSizedThread::Join() {
  if (!started_) return;
  ::WaitForSingleObject(Handle(native_), INFINITE);
  ::CloseHandle(Handle(native_));
  started_ = false;
}

void StackSizedThread::Detach() {
  if (!started_) return;
  ::CloseHandle(Handle(native_));
  started_ = false;
}

bool StackSizedThread::IsCurrent() const {
  return started_ && ::GetThreadId(Handle(native_)) == ::GetCurrentThreadId();
}

}  // namespace platform::tcp
