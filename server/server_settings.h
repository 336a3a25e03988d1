#pragma once
// The server's limits and trust settings from the settings file.
#include <cstdint>
#include <string>

struct ServerSettings {
  int32_t maxConnections = 4096;
  int32_t lineTimeoutSeconds = 30;
  int32_t logLimitMB = 64;
  std::string allowFrom;  // AllowFrom: addresses and ranges admitted; empty: everyone
};

// Reads the keys from `section` of `iniPath`; a value that is missing or not a positive
// integer gives the default, logged.
ServerSettings ReadServerSettings(const std::string& iniPath, const std::string& section);
