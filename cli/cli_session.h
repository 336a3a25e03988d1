#pragma once
// One connection of korvath-cli to a Korvath: the greeting, then requests (or link commands)
// one after the other, each written with a fresh line header and answered by the reply lines it
// gets, printed without their headers (or as received). Single-threaded; every read waits at
// most kReplyTimeoutMs for further data.
#include <iosfwd>
#include <string>

#include "cli/cli_options.h"
#include "platform/tcp/tcp_client.h"

// The outcome of a step, ordered from best to worst; its value is the exit code.
enum class CliOutcome { kAnswered = 0, kFailed = 1, kUsage = 2, kUnreachable = 3 };
inline CliOutcome Worse(CliOutcome a, CliOutcome b) {
  return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

inline constexpr int kReplyTimeoutMs = 5000;

class CliSession {
 public:
  CliSession(const CliOptions& options, std::ostream& out, std::ostream& err);

  // Connects and reads the greeting, which is printed when `showGreeting`.
  CliOutcome Open(bool showGreeting);
  // Sends one request as typed (the header is added) and prints its reply lines. A request
  // after which the server closes (QUIT, STOP; link goodbye and close) ends the connection.
  CliOutcome Send(const std::string& typed);
  bool Connected() const { return client_.Connected(); }
  // Link protocol: says goodbye first when the connection is still open. Then closes.
  void Close();

 private:
  CliOutcome SendRequest(const std::string& typed);
  CliOutcome SendLink(const std::string& typed);
  // Reads one line into `line`; a failure is reported (naming `what`) and gives false. A read
  // that times out leaves the connection open, so that a session keeps its registration; a
  // reply that comes later is read as the next request's first line.
  bool Read(std::string& line, const std::string& what, CliOutcome& outcome);
  // Prints a received line as the options say; gives its payload (the line itself when it
  // has no valid header).
  std::string Print(const std::string& line);

  CliOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  platform::tcp::TcpClient client_;
};
