#include "platform/tcp/process_limits.h"

#include <cstdint>

// Windows limits neither a process's handles nor its threads by a number that could be raised
// or read: the connection limit in force is the configured one.
namespace platform::tcp {

std::string RaiseOpenFileLimit() {
  return {};
}

ConnectionCapacity ProcessConnectionCapacity() {
  ConnectionCapacity c;
  c.connections = SIZE_MAX;
  return c;
}

}  // namespace platform::tcp
