#pragma once
// A thread started with a stack of a given size: a connection's thread of TcpServer, whose small
// stack keeps an idle connection cheap (only the pages touched become resident). One
// implementation per system: posix/stack_sized_thread.cpp (pthreads, the size as the stack's
// size) and win32/stack_sized_thread.cpp (_beginthreadex, the size as the stack's first commit,
// as CreateThread takes it).
//
// One owner at a time calls Start, Join and Detach (TcpServer's connection set, under its lock);
// IsCurrent may be called from any thread while the owner holds off. A thread started must be
// joined or detached before its object goes; a moved-from object holds no thread. Nothing throws
// but std::bad_alloc from Start.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform::tcp {

class StackSizedThread {
 public:
  StackSizedThread() = default;
  StackSizedThread(StackSizedThread&& other) noexcept
      : native_(std::exchange(other.native_, 0)), started_(std::exchange(other.started_, false)) {}
  StackSizedThread& operator=(StackSizedThread&& other) noexcept {
    native_ = std::exchange(other.native_, 0);
    started_ = std::exchange(other.started_, false);
    return *this;
  }
  StackSizedThread(const StackSizedThread&) = delete;
  StackSizedThread& operator=(const StackSizedThread&) = delete;

  // What a thread runs: a plain function and its argument, so that the thread's stack holds
  // hardly a frame beyond the body's own. Must not throw.
  using Body = void (*)(void* arg);
  // Runs body(arg) on a new thread whose stack is `stackSize` bytes. 0, or the errno value of
  // the failure (EAGAIN: the system has no thread or memory to give), when no thread was
  // started.
  int Start(size_t stackSize, Body body, void* arg);
  // Waits until the thread has ended.
  void Join();
  // Lets the thread end on its own.
  void Detach();
  // Whether the calling thread is this one.
  bool IsCurrent() const;

 private:
  std::uintptr_t native_ = 0;  // pthread_t, or the thread's HANDLE
  bool started_ = false;
};

}  // namespace platform::tcp
