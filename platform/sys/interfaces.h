#pragma once
// The IPv4 addresses of the machine's own network interfaces.
#include <string>
#include <vector>

namespace platform::sys {

struct InterfaceAddress {
  std::string interfaceName;
  std::string address;    // dotted IPv4
  bool loopback = false;  // on a loopback interface, or in 127.0.0.0/8
};

// The IPv4 addresses of the interfaces that are up, in the order the system lists them. Empty
// when the system cannot list them. Any thread; no lock.
std::vector<InterfaceAddress> UpInterfaceIPv4();
// True for a dotted IPv4 address in 127.0.0.0/8; false for anything else, text that is no
// address included.
bool IsLoopbackIPv4(const std::string& dotted);

}  // namespace platform::sys
