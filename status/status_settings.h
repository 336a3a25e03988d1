#pragma once
// The status view's keys in the settings file, in the section of Port:
//   StatusPort            the view's port; missing, 0 or not a port from 1 to 65535: no view
//   StatusBind            the addresses it listens on, numeric, separated by commas and/or
//                         blanks, "*" for every local address (IPv6 and IPv4, or IPv4 alone
//                         without IPv6); default 127.0.0.1
// Its bounds (platform/http/http_server.h says what each does); a value that is not a positive
// integer is logged and the default used:
//   StatusMaxConnections  open connections at most (default and most 32)
//   StatusMaxHeadBytes    bytes of a request's line and fields (default 8192)
//   StatusMaxHeaders      fields of a request (default 64)
//   StatusMaxBodyBytes    bytes of a request's body (default 4096)
//   StatusRequestTimeout  seconds from a request's first byte to its answer written (default 10)
//   StatusIdleTimeout     seconds a connection may wait for its next request (default 5)
//   StatusHosts           names the Host header may give beside "localhost", the machine's
//                         name and the address connected to (a name under which a proxy or DNS
//                         reaches the view), separated by commas and/or blanks
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kDefaultStatusBind = "127.0.0.1";

struct StatusSettings {
  uint16_t port = 0;
  std::vector<std::string> bind;
  int32_t maxConnections = 32;
  int32_t maxHeadBytes = 8192;
  int32_t maxHeaders = 64;
  int32_t maxBodyBytes = 4096;
  int32_t requestTimeoutSeconds = 10;
  int32_t idleTimeoutSeconds = 5;
  std::vector<std::string> hosts;
};

// The settings, or nothing when the view is not switched on (a value that is no port is
// logged).
std::optional<StatusSettings> ReadStatusSettings(const std::string& iniPath,
                                                 const std::string& section);
