#pragma once
// The settings that bound what peers can make the servers hold, read from the settings file's
// section beside "Port". Korvath never writes them: the operator sets them by hand.
//
//   MaxConnections  open connections at most, per server (default 4096)
//   LineTimeout     seconds a begun request line may take to end (default 30)
//   LogLimitMB      MiB the log file may grow to (default 64)
//   AllowFrom       addresses and CIDR ranges admitted, separated by commas or blanks
//                   (default: everyone)
//
// Called on the UI thread at start.
#include <cstdint>
#include <string>

#include "platform/tcp/tcp_server.h"

struct ServerSettings {
  int32_t maxConnections = 4096;
  int32_t lineTimeoutSeconds = 30;
  int32_t logLimitMB = 64;
  std::string allowFrom;
};

// A number key that is missing gives its default; one that is not a positive integer gives the
// default too, and the log says so ("ReadIni: LineTimeout=abc is not a positive integer, using
// 30").
ServerSettings ReadServerSettings(const std::string& iniPath, const std::string& section);

// The limits both servers apply. A set AllowFrom is logged as read; a list with a bad entry is
// logged and refuses every peer: a list that cannot be read must not open what it was meant to
// close.
platform::tcp::TcpServerLimits ConnectionLimits(const ServerSettings& settings);
