#include "cli/cli_options.h"

namespace {

bool ReadPort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& options, std::string& error) {
  options = CliOptions{};
  bool portGiven = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsEnded = true;
      } else if (a == "-h" || a == "--host" || a == "-p" || a == "--port") {
        if (i + 1 == args.size()) {
          error = a + " needs a value";
          return false;
        }
        const std::string& value = args[++i];
        if (a == "-h" || a == "--host") {
          if (value.empty()) {
            error = "the host is empty";
            return false;
          }
          options.host = value;
        } else if (!ReadPort(value, options.port)) {
          error = "'" + value + "' is no port from 1 to 65535";
          return false;
        } else {
          portGiven = true;
        }
      } else if (a == "--raw") {
        options.raw = true;
      } else if (a == "--link") {
        options.link = true;
      } else if (a == "--help") {
        options.help = true;
      } else {
        error = "unknown option '" + a + "'";
        return false;
      }
    } else if (options.request) {
      error = "one request at a time: put the request in quotes";
      return false;
    } else {
      options.request = a;
    }
  }
  if (options.link && !portGiven) options.port = kLinkServerPort;
  return true;
}

std::string CliUsage() {
  const std::string ports = "(default " + std::to_string(kDefaultPort) + ", with --link " +
                            std::to_string(kLinkServerPort) + ")";
  return "Usage: korvath-cli [-h HOST] [-p PORT] [--raw] [--link] [REQUEST]\n"
         "\n"
         "Sends REQUEST to a Korvath (the line header is added) and prints the reply lines\n"
         "without their headers; without REQUEST, reads one request per line from stdin on\n"
         "one connection, showing the greeting first.\n"
         "\n"
         "  -h, --host HOST  host name or IPv4 address (default 127.0.0.1)\n"
         "  -p, --port PORT  port " +
         ports +
         "\n"
         "  --raw            print the lines as received, headers included\n"
         "  --link           speak the link protocol; a request is a command word:\n"
         "                   check, goodbye, message TEXT, close, set [NUMBER], read\n"
         "                   (or a two-digit command number and its argument)\n"
         "  --help           print this text\n"
         "\n"
         "Exit code: 0 answered; 1 answered \"Wrong code\" (link: WC or ?), closed without a\n"
         "reply, or no reply in time; 2 a bad command line; 3 the server is unreachable.\n";
}
