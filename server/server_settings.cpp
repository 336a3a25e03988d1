#include "server/server_settings.h"

#include "platform/ini/ini.h"
#include "util/log.h"

namespace {

int32_t PositiveOrDefault(const std::string& iniPath, const std::string& section,
                          const std::string& key, int32_t def) {
  const int32_t v = platform::ini::ReadInteger(iniPath, section, key, def);
  if (v > 0) return v;
  SaveErr("ReadServerSettings: " + key + "=" + std::to_string(v) + " is not positive, using " +
          std::to_string(def));
  return def;
}

}  // namespace

ServerSettings ReadServerSettings(const std::string& iniPath, const std::string& section) {
  ServerSettings s;
  s.maxConnections = PositiveOrDefault(iniPath, section, "MaxConnections", s.maxConnections);
  s.lineTimeoutSeconds = PositiveOrDefault(iniPath, section, "LineTimeout", s.lineTimeoutSeconds);
  s.logLimitMB = PositiveOrDefault(iniPath, section, "LogLimitMB", s.logLimitMB);
  s.allowFrom = platform::ini::ReadString(iniPath, section, "AllowFrom", "");
  return s;
}
