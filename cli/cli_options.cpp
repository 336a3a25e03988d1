/*
 * Turns the arguments into a CliOptions in one pass, then settles what depends on several of them.
 * ParseCliArgs gives valued options to SetValue, sets the flags itself and collects the remaining
 * words, which it joins into the request after the loop. The first bad argument ends the parse
 * with a message in `error`. The other functions build the usage, version and host-and-port texts.
 */
#include "cli/cli_options.h"

#include "cli/commands.h"

namespace {

// A decimal number from 1 to `max`.
bool ReadNumber(const std::string& text, uint32_t max, uint32_t& number) {
  // Five digits are enough for 65535 and keep `value` at 99999 or less, so it cannot wrap. Leading
  // zeros count: 00080 reads as 80, 000080 is refused.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > max) return false;
  number = value;
  return true;
}

// An option added here also needs a branch in SetValue, whose last branch takes whatever is
// neither host nor port as the time-out.
bool IsValueOption(const std::string& a) {
  return a == "-h" || a == "--host" || a == "-p" || a == "--port" || a == "-t" || a == "--timeout";
}

// Takes the value of a valued option; false with `error` set when it is no valid value.
bool SetValue(const std::string& option, const std::string& value, CliOptions& options,
              bool& portGiven, std::string& error) {
  uint32_t number = 0;
  if (option == "-h" || option == "--host") {
    std::string host = value;
    // [] shrinks to nothing here and is then refused as empty; a lone bracket stays as it is.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);  // [::1] as in a URL
    }
    if (host.empty()) {
      error = "the host is empty";
      return false;
    }
    options.host = host;
  } else if (option == "-p" || option == "--port") {
    if (!ReadNumber(value, 65535, number)) {
      error = "'" + value + "' is no port from 1 to 65535";
      return false;
    }
    options.port = static_cast<uint16_t>(number);
    portGiven = true;
  } else {
    if (!ReadNumber(value, kMaxTimeoutSeconds, number)) {
      error = "'" + value + "' is no time-out from 1 to " + std::to_string(kMaxTimeoutSeconds) +
              " seconds";
      return false;
    }
    options.timeoutSeconds = static_cast<int>(number);
  }
  return true;
}

}  // namespace

bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& options, std::string& error) {
  // Clears what an earlier parse left. After a failure `options` still holds what was read before
  // the bad argument.
  options = CliOptions{};
  bool portGiven = false;
  bool optionsEnded = false;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone - and an empty argument count as words. Options are still recognised after the first
    // word, so a request word beginning with - needs -- before it.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      words.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (IsValueOption(a)) {
      if (i + 1 == args.size()) {
        error = a + " needs a value";
        return false;
      }
      // The next argument is the value whatever it looks like: -p --raw fails as a bad port and
      // does not set raw.
      if (!SetValue(a, args[++i], options, portGiven, error)) return false;
    } else if (a == "--raw") {
      options.raw = true;
    } else if (a == "--link") {
      options.link = true;
    } else if (a == "--help") {
      options.help = true;
    } else if (a == "--version") {
      options.version = true;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  if (!words.empty()) {
    std::string request = words.front();
    for (size_t i = 1; i < words.size(); ++i) request += " " + words[i];
    if (HoldsLineBreak(request)) {
      error = kLineBreakRefused;
      return false;
    }
    options.request = request;
  }
  // Decided after the loop so that --link and -p work in either order; a given -p wins even when
  // it names the default port.
  if (options.link && !portGiven) options.port = kLinkServerPort;
  return true;
}

std::string CliUsage() {
  const std::string ports = "(default " + std::to_string(kDefaultPort) + ", with --link " +
                            std::to_string(kLinkServerPort) + ")";
  // The default host and the exit codes are spelled out in this text, so a change to CliOptions or
  // CliOutcome must be repeated here.
  return "Usage: korvath-cli [-h HOST] [-p PORT] [-t SECONDS] [--raw] [--link] [REQUEST...]\n"
         "\n"
         "Sends REQUEST (its words joined by blanks, the line header added) to a Korvath and\n"
         "prints the reply lines without their headers. Without REQUEST, reads one request per\n"
         "line on one connection: at a terminal with line editing and a history, where the\n"
         "words help, quit and exit are answered here; from a pipe printing nothing but one\n"
         "reply block per request (an empty line where no reply came).\n"
         "\n"
         "  -h, --host HOST     host name, IPv4 or IPv6 address (default 127.0.0.1)\n"
         "  -p, --port PORT     port " +
         ports +
         "\n"
         "  -t, --timeout SECS  longest wait for the connect, the greeting and each whole\n"
         "                      reply"
         " (default " +
         std::to_string(kDefaultTimeoutSeconds) +
         ")\n"
         "  --raw               print the lines as received, headers and control bytes\n"
         "                      included (otherwise control bytes are shown as \\xHH)\n"
         "  --link              speak the link protocol; a request is a command word:\n"
         "                      check, goodbye, message TEXT, close, set [NUMBER], read\n"
         "                      (or a two-digit command number and its argument)\n"
         "  --version           print the version\n"
         "  --help              print this text\n"
         "\n"
         "Exit code: 0 answered; 1 answered \"Wrong code\" (link: WC or ?), closed without a\n"
         "reply, no whole reply in time, or a reply too long; 2 a bad command line or request;\n"
         "3 the server is unreachable.\n";
}

std::string CliVersionLine() {
  return std::string("korvath-cli v.") + KORVATH_CLI_VERSION;
}

std::string HostAndPort(const CliOptions& options) {
  // The brackets keep the port apart from the address's own colons: ::1 with port 80 gives
  // [::1]:80.
  const bool ipv6 = options.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}
