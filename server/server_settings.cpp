#include "server/server_settings.h"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "platform/ini/ini.h"
#include "util/log.h"

namespace {

// The key's value when it is a positive decimal integer; missing gives `def` silently, anything
// else gives `def` with a log line.
int32_t PositiveKey(const std::string& path, const std::string& section, const char* key,
                    int32_t def) {
  const std::string text = platform::ini::ReadString(path, section, key, "");
  if (text.empty()) return def;
  int64_t value = 0;
  bool digits = true;
  for (char c : text) {
    if (c < '0' || c > '9' || value > INT32_MAX) {
      digits = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (digits && value > 0 && value <= INT32_MAX) return static_cast<int32_t>(value);
  SaveErr(std::string("ReadIni: ") + key + "=" + text + " is not a positive integer, using " +
          std::to_string(def));
  return def;
}

}  // namespace

ServerSettings ReadServerSettings(const std::string& iniPath, const std::string& section) {
  ServerSettings s;
  s.maxConnections = PositiveKey(iniPath, section, "MaxConnections", s.maxConnections);
  s.lineTimeoutSeconds = PositiveKey(iniPath, section, "LineTimeout", s.lineTimeoutSeconds);
  s.logLimitMB = PositiveKey(iniPath, section, "LogLimitMB", s.logLimitMB);
  s.allowFrom = platform::ini::ReadString(iniPath, section, "AllowFrom", "");
  return s;
}

platform::tcp::TcpServerLimits ConnectionLimits(const ServerSettings& settings) {
  platform::tcp::TcpServerLimits limits;
  limits.maxConnections = static_cast<size_t>(settings.maxConnections);
  limits.lineTimeout = std::chrono::seconds(settings.lineTimeoutSeconds);
  if (!settings.allowFrom.empty()) SaveErr("ReadIni: AllowFrom=" + settings.allowFrom);
  try {
    limits.allowFrom = platform::tcp::AddressFilter::Parse(settings.allowFrom);
  } catch (const std::invalid_argument& e) {
    limits.refuseAll = true;
    SaveErr(std::string("ReadIni: AllowFrom: ") + e.what() + "; every connection is refused");
  }
  return limits;
}
