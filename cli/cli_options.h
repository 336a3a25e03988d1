#pragma once
// The command line of korvath-cli: where to connect, which protocol, how to print, how long to
// wait, and the one request to send (none: a session reading requests from stdin).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/link_server.h"
#include "util/link_settings.h"

inline constexpr int kDefaultTimeoutSeconds = 5;
inline constexpr int kMaxTimeoutSeconds = 3600;

struct CliOptions {
  std::string host = "127.0.0.1";  // a name, IPv4 or IPv6 address (brackets removed)
  // The request server's default port; kLinkServerPort with --link unless -p says otherwise.
  uint16_t port = static_cast<uint16_t>(kDefaultPort);
  int timeoutSeconds = kDefaultTimeoutSeconds;  // for the connect, the greeting, each reply
  bool raw = false;   // print reply lines as received: headers and control bytes included
  bool link = false;  // speak the link protocol
  bool help = false;
  bool version = false;
  // The words after the options, joined by one blank: `MESG0 U1` given as two words or as one.
  std::optional<std::string> request;
};

// Reads the arguments after the program's name. False with `error` set when they are no valid
// command line (an unknown option, a missing or bad value, a request holding a line break).
bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& options, std::string& error);
// The usage text, ending with a line end.
std::string CliUsage();
// "korvath-cli v.1.0.0.1": the program and the project's version.
std::string CliVersionLine();
// The host as it is written before ":port" in messages: an IPv6 address in brackets.
std::string HostAndPort(const CliOptions& options);
