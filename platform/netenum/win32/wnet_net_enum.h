#pragma once
// The network as Windows' network providers list it: WNetOpenEnumW of the whole network (its
// entries are the providers), then of each container, WNetEnumResourceW with the caller's byte
// budget as the buffer size (an entry's size there is what EntrySize counts), WNetCloseEnum.
// Where the machine has no network (ERROR_NO_NETWORK, 1222, as under wine) the top cannot be
// opened: the walks show an empty network. Windows builds only; any thread.
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/netenum/net_enum.h"

namespace platform::netenum {

class WNetNetEnum : public NetEnum {
 public:
  WNetNetEnum() = default;
  ~WNetNetEnum() override;  // closes what is still open
  WNetNetEnum(const WNetNetEnum&) = delete;
  WNetNetEnum& operator=(const WNetNetEnum&) = delete;

  Handle Open(const Entry* container) override;
  EnumResult Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) override;
  void Close(Handle h) override;

  // The Win32 error of the latest failing Open (1222: no network); 0 when it did not fail.
  unsigned long LastError() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<Handle, void*> open_;  // our handle -> the enumeration's HANDLE
  Handle next_ = 1;
  unsigned long lastError_ = 0;
};

}  // namespace platform::netenum
