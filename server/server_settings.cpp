/*
 * Turns one section of the settings file into checked numbers, then into the limits the TCP layer
 * applies. ReadServerSettings starts from the struct's defaults and replaces those for which the
 * section holds a usable value; ConnectionLimits converts the result. A load failure travels
 * between the two as a non-empty `unreadable`, which becomes refuseAll. A bad number costs a log
 * line and falls back to its default, while a bad address list shuts out every peer.
 */
#include "server/server_settings.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "util/log.h"

namespace {

constexpr int32_t kMaxPort = 65535;
constexpr char kRefusedText[] = "every connection is refused";
// The name the log lines of these settings begin with.
constexpr std::string_view kReader = "ReadIni";

}  // namespace

int32_t ReadPositiveSetting(const platform::ini::Profile& ini, const std::string& section,
                            const char* key, int32_t def, std::string_view who) {
  const std::string text = ini.ReadString(section, key, "");
  if (text.empty()) return def;
  int64_t value = 0;
  bool digits = true;
  for (char c : text) {
    // The size test runs before the multiplication, so value is at most 2147483647 there and the
    // product stays far inside int64_t however long the text is. 2147483648 itself leaves the loop
    // with digits still true and is rejected by the range test after it; one more character ends
    // the loop here.
    if (c < '0' || c > '9' || value > INT32_MAX) {
      digits = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (digits && value > 0 && value <= INT32_MAX) return static_cast<int32_t>(value);
  SaveErr(std::string(who) + ": " + key + "=" + text + " is not a positive integer, using " +
          std::to_string(def));
  return def;
}

int32_t ReadPortSetting(const platform::ini::Profile& ini, const std::string& section,
                        int32_t def) {
  // The raw text tells a missing key from a bad value, and the log line quotes it.
  const std::string text = ini.ReadString(section, "Port", "");
  if (text.empty()) return def;
  // 0 stands for a value that is no integer; it is no port either.
  const int32_t port = ini.ReadInteger(section, "Port", 0);
  if (port >= 1 && port <= kMaxPort) return port;
  SaveErr("ReadIni: Port=" + text + " is not a port from 1 to " + std::to_string(kMaxPort) +
          ", using " + std::to_string(def));
  return def;
}

ServerSettings ReadServerSettings(const platform::ini::Profile& ini, const std::string& iniPath,
                                  const std::string& section) {
  ServerSettings s;
  if (ini.Error() != 0) {
    s.unreadable = platform::ini::ErrorText(ini.Error());
    SaveErr("ReadIni: " + iniPath + " cannot be read (" + s.unreadable + "); " + kRefusedText);
    return s;
  }
  s.maxConnections = ReadPositiveSetting(ini, section, "MaxConnections", s.maxConnections, kReader);
  s.lineTimeoutSeconds =
      ReadPositiveSetting(ini, section, "LineTimeout", s.lineTimeoutSeconds, kReader);
  s.logLimitMB = ReadPositiveSetting(ini, section, "LogLimitMB", s.logLimitMB, kReader);
  s.allowFrom = ini.ReadString(section, "AllowFrom", "");
  return s;
}

ServerSettings ReadServerSettings(const std::string& iniPath, const std::string& section) {
  return ReadServerSettings(platform::ini::Profile::Load(iniPath), iniPath, section);
}

platform::tcp::TcpServerLimits ConnectionLimits(const ServerSettings& settings) {
  platform::tcp::TcpServerLimits limits;
  limits.maxConnections = static_cast<size_t>(settings.maxConnections);
  limits.lineTimeout = std::chrono::seconds(settings.lineTimeoutSeconds);
  if (!settings.unreadable.empty()) {
    limits.refuseAll = true;
    return limits;
  }
  if (settings.allowFrom.empty()) return limits;
  SaveErr("ReadIni: AllowFrom=" + settings.allowFrom);
  try {
    limits.allowFrom = platform::tcp::AddressFilter::Parse(settings.allowFrom);
    // A list of separators alone names nobody; reading it as "everyone" would open the door.
    if (limits.allowFrom.AllowsAll())
      throw std::invalid_argument("'" + settings.allowFrom + "' names no address or range");
  } catch (const std::invalid_argument& e) {
    // The throw above arrives here after allowFrom was already assigned, so the filter goes back
    // to its default state and refuseAll alone carries the refusal.
    limits.allowFrom = platform::tcp::AddressFilter();
    limits.refuseAll = true;
    SaveErr(std::string("ReadIni: AllowFrom: ") + e.what() + "; " + kRefusedText);
  }
  return limits;
}
