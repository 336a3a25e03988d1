/*
 * Chooses between the resolver's list and the interfaces' list, taking the second only when the
 * resolver gave nothing but loopback addresses and some interface offers another.
 */
#include "server/status_addresses.h"

#include <algorithm>

std::vector<std::string> StatusAddresses(const std::vector<std::string>& resolved,
                                         const std::vector<platform::sys::InterfaceAddress>& up) {
  // all_of is true for an empty range, so without the emptiness test an empty resolver result
  // could be replaced by interface addresses.
  const bool onlyLoopback = !resolved.empty() && std::all_of(resolved.begin(), resolved.end(),
                                                             platform::sys::IsLoopbackIPv4);
  const bool upHasOther =
      std::any_of(up.begin(), up.end(), [](const auto& a) { return !a.loopback; });
  if (!onlyLoopback || !upHasOther) return resolved;
  std::vector<std::string> out;
  auto add = [&out](const std::string& address) {
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
  };
  for (const auto& a : up) {
    if (!a.loopback) add(a.address);
  }
  for (const auto& a : up) {
    if (a.loopback) add(a.address);
  }
  return out;
}
