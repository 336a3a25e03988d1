#include <string>

#include "platform/sys/sys.h"

namespace platform::sys {

std::string DomainOfHost(const std::string& canonicalName, const std::string& nisDomain,
                         const std::string& hostName) {
  const size_t dot = canonicalName.find('.');
  if (dot != std::string::npos && dot + 1 < canonicalName.size()) {
    return canonicalName.substr(dot + 1);
  }
  if (!nisDomain.empty() && nisDomain != "(none)") return nisDomain;
  return hostName;
}

}  // namespace platform::sys
