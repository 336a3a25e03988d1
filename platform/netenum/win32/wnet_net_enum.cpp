#include "platform/netenum/win32/wnet_net_enum.h"

#include <windows.h>
#include <winnetwk.h>

#include <cstdio>
#include <memory>

#include "platform/netenum/application_net_enum.h"
#include "platform/sys/win32/utf16.h"

namespace platform::netenum {

namespace {

// An entry's locator keeps what WNetOpenEnumW needs of it besides its names: scope, type and
// display type, as "wnet:<scope>:<type>:<display type>".
std::string Locator(const NETRESOURCEW& r) {
  return "wnet:" + std::to_string(r.dwScope) + ":" + std::to_string(r.dwType) + ":" +
         std::to_string(r.dwDisplayType);
}

std::string Text(const wchar_t* s) {
  return s != nullptr ? sys::Utf8(s) : std::string();
}

Entry EntryOf(const NETRESOURCEW& r) {
  Entry e;
  e.usage = r.dwUsage;
  e.remoteName = Text(r.lpRemoteName);
  e.provider = Text(r.lpProvider);
  e.comment = Text(r.lpComment);
  e.locator = Locator(r);
  return e;
}

}  // namespace

WNetNetEnum::~WNetNetEnum() {
  for (auto& [h, native] : open_) ::WNetCloseEnum(native);
}

Handle WNetNetEnum::Open(const Entry* container) {
  HANDLE native = nullptr;
  DWORD rc;
  if (container == nullptr) {
    rc = ::WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &native);
  } else {
    unsigned long scope = RESOURCE_GLOBALNET, type = RESOURCETYPE_ANY, display = 0;
    std::sscanf(container->locator.c_str(), "wnet:%lu:%lu:%lu", &scope, &type, &display);
    std::wstring remote = sys::Utf16(container->remoteName);
    std::wstring provider = sys::Utf16(container->provider);
    NETRESOURCEW r{};
    r.dwScope = scope;
    r.dwType = type;
    r.dwDisplayType = display;
    r.dwUsage = container->usage;
    r.lpRemoteName = remote.empty() ? nullptr : remote.data();
    r.lpProvider = provider.empty() ? nullptr : provider.data();
    rc = ::WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &r, &native);
  }
  std::lock_guard lock(mu_);
  lastError_ = rc;
  if (rc != NO_ERROR) return kNoHandle;
  const Handle h = next_++;
  open_.emplace(h, native);
  return h;
}

EnumResult WNetNetEnum::Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) {
  HANDLE native;
  {
    std::lock_guard lock(mu_);
    auto it = open_.find(h);
    if (it == open_.end()) return EnumResult::Error;
    native = it->second;
  }
  // NETRESOURCEW holds pointers: the buffer is aligned for them.
  const size_t words = (budgetBytes + sizeof(void*) - 1) / sizeof(void*);
  auto buffer = std::make_unique<void*[]>(words > 0 ? words : 1);
  DWORD count = 0xFFFFFFFF;  // as many as fit
  DWORD size = static_cast<DWORD>(budgetBytes);
  const DWORD rc = ::WNetEnumResourceW(native, &count, buffer.get(), &size);
  if (rc == ERROR_NO_MORE_ITEMS) return EnumResult::NoMoreItems;
  if (rc == ERROR_MORE_DATA) return EnumResult::MoreData;
  if (rc != NO_ERROR) return EnumResult::Error;
  const auto* entries = reinterpret_cast<const NETRESOURCEW*>(buffer.get());
  for (DWORD i = 0; i < count; ++i) out.push_back(EntryOf(entries[i]));
  return count > 0 ? EnumResult::Ok : EnumResult::NoMoreItems;
}

void WNetNetEnum::Close(Handle h) {
  HANDLE native = nullptr;
  {
    std::lock_guard lock(mu_);
    auto it = open_.find(h);
    if (it == open_.end()) return;
    native = it->second;
    open_.erase(it);
  }
  ::WNetCloseEnum(native);
}

unsigned long WNetNetEnum::LastError() const {
  std::lock_guard lock(mu_);
  return lastError_;
}

NetEnum& ApplicationNetEnum() {
  static WNetNetEnum* instance = new WNetNetEnum();
  return *instance;
}

}  // namespace platform::netenum
