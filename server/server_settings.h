#pragma once
// The settings of the request server read from the settings file's section: "Port", and the
// keys that bound what peers can make the servers hold. Korvath writes only "Port", at an
// orderly end; the operator sets the others by hand.
//
//   MaxConnections  open connections at most, per server (default 4096)
//   LineTimeout     seconds a begun request line may take to end (default 30)
//   LogLimitMB      MiB the log file may grow to (default 64)
//   AllowFrom       addresses and CIDR ranges admitted, separated by commas or blanks
//                   (default: everyone)
//
// The settings fail closed: a settings file that exists but cannot be read as text (no
// permission, a folder or a FIFO, too large, UTF-16) could hold an AllowFrom or a
// MaxConnections nobody can know, so every peer is refused (ConnectionLimits), and so is every
// peer of an AllowFrom that names none. Reading never waits on the file.
//
// Called on the UI thread at start; every fallback is logged with its reason.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ini/ini.h"
#include "platform/tcp/tcp_server.h"

struct ServerSettings {
  int32_t maxConnections = 4096;
  int32_t lineTimeoutSeconds = 30;
  int32_t logLimitMB = 64;
  std::string allowFrom;
  // Why the settings file could not be read ("Permission denied (13)", "not a regular file");
  // empty when it was read or is missing.
  std::string unreadable;
};

// The key "Port": `def` when missing; a value that is no port from 1 to 65535 (letters, a
// comment after the number, "17380.0", 70000) gives `def` with a log line ("ReadIni:
// Port=70000 is not a port from 1 to 65535, using 7000").
int32_t ReadPortSetting(const platform::ini::Profile& ini, const std::string& section, int32_t def);

// The key's value when it is a positive decimal integer; a missing key gives `def` silently,
// anything else gives `def` with a log line that begins with `who` ("ReadIni: LineTimeout=abc
// is not a positive integer, using 30").
int32_t ReadPositiveSetting(const platform::ini::Profile& ini, const std::string& section,
                            const char* key, int32_t def, std::string_view who);

// A number key that is missing gives its default; one that is not a positive integer gives the
// default too, and the log says so ("ReadIni: LineTimeout=abc is not a positive integer, using
// 30"). A file that cannot be read is logged with its reason ("ReadIni: /x/Korvath.ini cannot
// be read (not a regular file); every connection is refused") and gives `unreadable`.
ServerSettings ReadServerSettings(const platform::ini::Profile& ini, const std::string& iniPath,
                                  const std::string& section);
// The same, from the file at `iniPath`.
ServerSettings ReadServerSettings(const std::string& iniPath, const std::string& section);

// The limits both servers apply. A set AllowFrom is logged as read; a list with a bad entry, or
// with no entry at all (","), is logged and refuses every peer, and so do settings that could
// not be read: a list that cannot be read must not open what it was meant to close.
platform::tcp::TcpServerLimits ConnectionLimits(const ServerSettings& settings);
