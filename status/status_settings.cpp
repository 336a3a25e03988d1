#include "status/status_settings.h"

#include "platform/ini/ini.h"
#include "server/server_settings.h"
#include "util/log.h"

namespace {

constexpr int32_t kMaxPort = 65535;
constexpr std::string_view kSeparators = ", \t";

// The name the log lines of these settings begin with.
constexpr std::string_view kReader = "ReadStatusSettings";

// A list of the settings file split at commas and blanks.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < list.size()) {
    const size_t begin = list.find_first_not_of(kSeparators, i);
    if (begin == std::string_view::npos) break;
    size_t end = list.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = list.size();
    out.emplace_back(list.substr(begin, end - begin));
    i = end;
  }
  return out;
}

// The StatusBind list as addresses to listen on; "*" stands for "::" and "0.0.0.0" (the latter
// listened on apart only where "::" does not take IPv4 peers).
std::vector<std::string> ParseStatusBind(std::string_view list) {
  std::vector<std::string> out;
  for (std::string& entry : SplitList(list)) {
    if (entry == "*") {
      out.push_back("::");
      out.push_back("0.0.0.0");
    } else {
      out.push_back(std::move(entry));
    }
  }
  return out;
}

void ReadBounds(const platform::ini::Profile& ini, const std::string& section, StatusSettings& s) {
  const auto positive = [&](const char* key, int32_t& value) {
    value = ReadPositiveSetting(ini, section, key, value, kReader);
  };
  positive("StatusMaxConnections", s.maxConnections);
  positive("StatusMaxHeadBytes", s.maxHeadBytes);
  positive("StatusMaxHeaders", s.maxHeaders);
  positive("StatusMaxBodyBytes", s.maxBodyBytes);
  positive("StatusRequestTimeout", s.requestTimeoutSeconds);
  positive("StatusIdleTimeout", s.idleTimeoutSeconds);
  s.hosts = SplitList(ini.ReadString(section, "StatusHosts", ""));
}

}  // namespace

std::optional<StatusSettings> ReadStatusSettings(const std::string& iniPath,
                                                 const std::string& section) {
  const platform::ini::Profile ini = platform::ini::Profile::Load(iniPath);
  const std::string text = ini.ReadString(section, "StatusPort", "");
  if (text.empty()) return std::nullopt;
  // A value that is no integer reads as -1 and is reported like any other non-port.
  const int32_t port = ini.ReadInteger(section, "StatusPort", -1);
  if (port == 0) return std::nullopt;
  if (port < 0 || port > kMaxPort) {
    SaveErr(std::string(kReader) + ": StatusPort=" + text + " is not a port from 1 to " +
            std::to_string(kMaxPort) + ", the status view stays off");
    return std::nullopt;
  }
  StatusSettings s;
  s.port = static_cast<uint16_t>(port);
  s.bind = ParseStatusBind(ini.ReadString(section, "StatusBind", std::string(kDefaultStatusBind)));
  if (s.bind.empty()) s.bind = ParseStatusBind(kDefaultStatusBind);
  ReadBounds(ini, section, s);
  return s;
}
