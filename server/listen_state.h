#pragma once
// Whether the request server listens, on which port, and why not. The request server replaces
// its state at each Start and Stop (the UI thread); the status view reads copies on its own
// threads. A failed start keeps its error as the reason until the next Start, also through the
// Stop that follows it.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct ListenState {
  bool listening = false;
  // The port listened on; while not listening, the port last asked for (0 before any).
  uint16_t port = 0;
  // Why it does not listen: the error of the failed start, or one of the texts below. Empty
  // while it listens.
  std::string reason;
};

inline constexpr std::string_view kListenNotStarted = "the request server has not started";
inline constexpr std::string_view kListenStarting = "the request server is starting";
inline constexpr std::string_view kListenStopped = "the request server is stopped";

// One ListenState under a lock of its own (never lockvars): one writer, readers on any thread.
class ListenStateCell {
 public:
  ListenState Get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return state_;
  }
  void Set(ListenState state) {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = std::move(state);
  }

 private:
  mutable std::mutex mu_;
  ListenState state_{false, 0, std::string(kListenNotStarted)};
};
