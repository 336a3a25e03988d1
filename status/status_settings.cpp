#include "status/status_settings.h"

#include "platform/ini/ini.h"
#include "util/log.h"

namespace {

constexpr int32_t kMaxPort = 65535;

}  // namespace

std::vector<std::string> ParseStatusBind(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < list.size()) {
    const size_t begin = list.find_first_not_of(", \t", i);
    if (begin == std::string_view::npos) break;
    size_t end = list.find_first_of(", \t", begin);
    if (end == std::string_view::npos) end = list.size();
    const std::string entry(list.substr(begin, end - begin));
    if (entry == "*") {
      out.push_back("::");
      out.push_back("0.0.0.0");
    } else {
      out.push_back(entry);
    }
    i = end;
  }
  return out;
}

std::optional<StatusSettings> ReadStatusSettings(const std::string& iniPath,
                                                 const std::string& section) {
  const std::string text = platform::ini::ReadString(iniPath, section, "StatusPort", "");
  if (text.empty()) return std::nullopt;
  // A value that is no integer reads as -1 and is reported like any other non-port.
  const int32_t port = platform::ini::ReadInteger(iniPath, section, "StatusPort", -1);
  if (port == 0) return std::nullopt;
  if (port < 0 || port > kMaxPort) {
    SaveErr("ReadStatusSettings: StatusPort=" + text + " is not a port from 1 to 65535, " +
            "the status view stays off");
    return std::nullopt;
  }
  StatusSettings s;
  s.port = static_cast<uint16_t>(port);
  s.bind = ParseStatusBind(
      platform::ini::ReadString(iniPath, section, "StatusBind", std::string(kDefaultStatusBind)));
  if (s.bind.empty()) s.bind = ParseStatusBind(kDefaultStatusBind);
  return s;
}
