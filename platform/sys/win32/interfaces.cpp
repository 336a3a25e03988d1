/*
 * Lists the IPv4 addresses of the adapters that are up by walking the linked list that the system
 * writes into one buffer. UpInterfaceIPv4 calls EnsureWinsock, has AdapterList fetch that list and
 * turns each address into text. A failed fetch gives an empty result, the same as having no
 * address.
 */
#include "platform/sys/interfaces.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <memory>

#include "platform/sys/win32/utf16.h"
#include "platform/sys/win32/winsock.h"

namespace platform::sys {

namespace {

// GetAdaptersAddresses asks for more room when the list grew meanwhile: a few tries at most.
constexpr int kListAttempts = 4;

std::unique_ptr<unsigned char[]> AdapterList() {
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    auto buffer = std::make_unique<unsigned char[]>(size);
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // On overflow the call stores the room it needs in `size`, so the next round allocates that
    // much.
    const ULONG rc = ::GetAdaptersAddresses(
        AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    if (rc == NO_ERROR) return buffer;
    if (rc != ERROR_BUFFER_OVERFLOW) return nullptr;
  }
  return nullptr;
}

}  // namespace

std::vector<InterfaceAddress> UpInterfaceIPv4() {
  std::vector<InterfaceAddress> out;
  EnsureWinsock();
  // The nodes and their strings lie in this buffer, so it must outlive the loop.
  const std::unique_ptr<unsigned char[]> list = AdapterList();
  if (!list) return out;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.get()); a != nullptr;
       a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
      if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) continue;
      InterfaceAddress i;
      i.interfaceName = a->FriendlyName != nullptr ? Utf8(a->FriendlyName) : a->AdapterName;
      i.address = text;
      // Either sign is enough: the adapter's type or the address itself.
      i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || IsLoopbackIPv4(i.address);
      out.push_back(std::move(i));
    }
  }
  return out;
}

}  // namespace platform::sys
