#pragma once
// Which of the machine's IPv4 addresses the status list shows.
#include <string>
#include <vector>

#include "platform/sys/interfaces.h"

// The addresses the host name resolves to, in the resolver's order. When they are all loopback
// addresses (a stock machine maps its own name to 127.0.1.1) and an interface that is up has
// another address, the clients cannot use any of them: the addresses of the interfaces that
// are up then take their place, loopback ones last, each once. Empty when the resolver gave
// none. Pure; any thread.
std::vector<std::string> StatusAddresses(const std::vector<std::string>& resolved,
                                         const std::vector<platform::sys::InterfaceAddress>& up);
