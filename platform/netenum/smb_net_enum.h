#pragma once
// The network neighbourhood of SMB: the top lists one provider container; under it the
// workgroups and domains that the browse service knows; under a workgroup its servers
// ("\\PC1"); under a server its shares and printers (usage connectable, not containers).
// Access is anonymous. Browse lists are read over SMB1 (NT1), which the browse service needs;
// a server's share list uses the library's default protocols.
#include <memory>
#include <string>

#include "platform/netenum/application_net_enum.h"
#include "platform/netenum/net_enum.h"

namespace platform::netenum {

inline constexpr const char* kSmbProviderName = "SMB Network";

class SmbNetEnum : public NetEnum {
 public:
  struct Options {
    // Time-out of each SMB request and connection attempt of the library.
    int timeoutMs = 5000;
    // The library's own diagnostics to stderr at this level (0: none).
    int debugLevel = 0;
  };
  SmbNetEnum();
  explicit SmbNetEnum(Options options);
  ~SmbNetEnum() override;
  SmbNetEnum(const SmbNetEnum&) = delete;
  SmbNetEnum& operator=(const SmbNetEnum&) = delete;

  // Opens the top (null), the provider, a workgroup or a server. The open of a workgroup or
  // server reads its whole list over the network and blocks for up to the library's
  // time-outs: call it from the UI thread or a worker, never from a connection thread.
  Handle Open(const Entry* container) override;
  EnumResult Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) override;
  void Close(Handle h) override;

  // Why the latest failing Open failed, readable; empty when it did not fail.
  std::string LastError() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::netenum
