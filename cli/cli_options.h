#pragma once
// The command line of korvath-cli: where to connect, which protocol, how to print, and the one
// request to send (none: an interactive session).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/link_server.h"
#include "util/link_settings.h"

struct CliOptions {
  std::string host = "127.0.0.1";
  // The request server's default port; kLinkServerPort with --link unless -p says otherwise.
  uint16_t port = static_cast<uint16_t>(kDefaultPort);
  bool raw = false;   // print reply lines as received, headers included
  bool link = false;  // speak the link protocol
  bool help = false;
  std::optional<std::string> request;
};

// Reads the arguments after the program's name. False with `error` set when they are no valid
// command line (an unknown option, a missing or bad value, more than one request).
bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& options, std::string& error);
// The usage text, ending with a line end.
std::string CliUsage();
