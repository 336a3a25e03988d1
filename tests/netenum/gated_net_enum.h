#pragma once
// A slow network for the walks on workers: an in-memory network whose open of one container
// blocks until the test opens the gate, as a silent host holds a walk for the network's
// time-outs. The gate gives way on its own after a long bound, so a failing test cannot hang.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netenum/memory_net_enum.h"

class GatedNetEnum : public platform::netenum::MemoryNetEnum {
 public:
  static constexpr uint32_t kCont = platform::netenum::kUsageContainer;
  static constexpr uint32_t kConn = platform::netenum::kUsageConnectable;

  // The workgroup WORKGROUP of `servers` with a share each, the open of `gatedName` held.
  explicit GatedNetEnum(std::vector<std::string> servers = {"\\\\PC1", "\\\\PC2", "\\\\PC3"},
                        std::string gatedName = "\\\\PC2")
      : gated_(std::move(gatedName)) {
    const int provider = Add(kTop, kCont, "SMB Network", "SMB Network");
    const int wg = Add(provider, kCont, "WORKGROUP", "SMB Network");
    for (const std::string& name : servers) {
      const int pc = Add(wg, kCont, name, "SMB Network");
      Add(pc, kConn, name + "\\share", "SMB Network");
    }
  }

  platform::netenum::Handle Open(const platform::netenum::Entry* container) override {
    if (container != nullptr && container->remoteName == gated_) {
      std::unique_lock<std::mutex> lock(mu_);
      ++waiting_;
      cv_.notify_all();
      cv_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
      --waiting_;
    }
    return MemoryNetEnum::Open(container);
  }

  // Waits until a walk is held at the gate; false when none came within `timeout`.
  bool WaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return waiting_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  const std::string gated_;
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};
