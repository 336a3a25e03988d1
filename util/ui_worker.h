#pragma once
// Slow work off the UI thread, its result handed back to the UI thread.
//
// Start() runs `work` on a background thread of its own (platform/sys/background_threads.h)
// and posts `done(result)` to the UI thread (ui::Application::Post). Only the latest Start()
// delivers: a result overtaken by a later Start(), or arriving after the worker was destroyed,
// is dropped. Nothing waits for the work: the destructor abandons it, and the thread finishes
// on its own, touching only state it shares with the worker. So `work` must capture nothing
// that the caller may destroy (copy what it needs); `done` runs on the UI thread only while the
// worker exists, and may use its owner.
//
// Start, Pending and the destructor: UI thread. A `work` that throws delivers nothing (Pending
// turns false all the same). Start throws std::system_error when no thread can be started.
#include <functional>
#include <memory>
#include <utility>

class UiWorker {
 public:
  UiWorker();
  ~UiWorker();
  UiWorker(const UiWorker&) = delete;
  UiWorker& operator=(const UiWorker&) = delete;

  template <class Result>
  void Start(std::function<Result()> work, std::function<void(Result)> done) {
    StartClosure([work = std::move(work), done = std::move(done)]() -> std::function<void()> {
      auto result = std::make_shared<Result>(work());
      return [done, result] { done(std::move(*result)); };
    });
  }
  // Whether the latest Start's result is still to be delivered.
  bool Pending() const;
  // Worker threads of any UiWorker still running, abandoned ones included; a thread counts
  // until what its `work` captured is destroyed. Any thread. The process's end asks it: while a
  // thread runs, the static destructors at exit must not run under it.
  static int ThreadsRunning();

 private:
  // `work` runs on the worker thread and returns what the UI thread is to run.
  void StartClosure(std::function<std::function<void()>()> work);

  struct Shared;
  static void Run(std::shared_ptr<Shared> shared, uint64_t generation,
                  std::function<std::function<void()>()> work);
  std::shared_ptr<Shared> shared_;  // shared with the worker threads, which may outlive this
};
