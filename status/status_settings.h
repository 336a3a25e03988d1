#pragma once
// The status view's keys in the settings file, in the section of Port:
//   StatusPort  the view's port; missing, 0 or not a port from 1 to 65535: no view
//   StatusBind  the addresses it listens on, numeric, separated by commas and/or blanks, "*"
//               for every local address (IPv6 and IPv4, or IPv4 alone without IPv6);
//               default 127.0.0.1
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kDefaultStatusBind = "127.0.0.1";

struct StatusSettings {
  uint16_t port = 0;
  std::vector<std::string> bind;
};

// The settings, or nothing when the view is not switched on (a value that is no port is
// logged).
std::optional<StatusSettings> ReadStatusSettings(const std::string& iniPath,
                                                 const std::string& section);
// The StatusBind list as addresses to listen on; "*" stands for "::" and "0.0.0.0" (the latter
// listened on apart only where "::" does not take IPv4 peers).
std::vector<std::string> ParseStatusBind(std::string_view list);
