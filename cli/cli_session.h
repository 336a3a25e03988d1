#pragma once
// One connection of korvath-cli to a Korvath: the greeting, then requests (or link commands)
// one after the other, each written with a fresh line header and answered by the reply lines it
// gets, printed without their headers (or as received), control bytes escaped unless raw.
// Single-threaded. Bounds: the connect, the greeting and each whole reply must come within the
// time-out (however the server trickles it), and a reply holds at most kMaxReplyLines lines of
// at most kMaxLineLength characters each; past either the reply ends with a message on `err`.
#include <chrono>
#include <iosfwd>
#include <string>

#include "cli/cli_options.h"
#include "platform/tcp/tcp_client.h"

// The outcome of a step, ordered from best to worst; its value is the exit code.
enum class CliOutcome { kAnswered = 0, kFailed = 1, kUsage = 2, kUnreachable = 3 };
inline CliOutcome Worse(CliOutcome a, CliOutcome b) {
  return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

// A MESG list names each of a Korvath's 37 slots at most once before its U-1: a reply of more
// lines than this comes from no Korvath, or from one that has gone wrong.
inline constexpr int kMaxReplyLines = 100;

class CliSession {
 public:
  CliSession(const CliOptions& options, std::ostream& out, std::ostream& err);

  // When on, a request whose reply did not come whole (no reply in time, a list without its
  // end, the connection closed) ends its block on `out` with an empty line, which no server
  // sends, and so does a request refused here: a program reading the replies of piped
  // requests can still pair them.
  void MarkUnfinishedReplies(bool on) { markUnfinished_ = on; }

  // Connects and reads the greeting; its payload (the lowest free slot) goes to `greeting`
  // when one is given. Nothing is printed on `out`.
  CliOutcome Open(std::string* greeting = nullptr);
  // Sends one request as typed (the header is added) and prints its reply lines. A request
  // holding a line break is refused (kUsage) and not sent. A request after which the server
  // closes (QUIT, STOP; link goodbye and close) ends the connection. Lines that came after an
  // earlier reply's time-out are dropped first (and counted on `err`): they are no reply to
  // this request.
  CliOutcome Send(const std::string& typed);
  bool Connected() const { return client_.Connected(); }
  // Link protocol: says goodbye first when the connection is still open. Then closes.
  void Close();

 private:
  CliOutcome SendChecked(const std::string& typed);
  CliOutcome SendRequest(const std::string& typed);
  CliOutcome SendLink(const std::string& typed);
  // The reply's lines: MESG's up to U-1, one for every other request.
  CliOutcome ReadRequestReply(const std::string& keyword);
  void DropLateLines();
  // Reads one line into `line` before the deadline; a failure is reported (naming `what`) and
  // gives false. A time-out leaves the connection open, so that a session keeps its
  // registration.
  bool Read(std::string& line, const std::string& what, CliOutcome& outcome);
  // Prints a received line as the options say; gives its payload (the line itself when it
  // has no valid header).
  std::string Print(const std::string& line);
  void StartWait();

  CliOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  platform::tcp::TcpClient client_;
  std::chrono::steady_clock::time_point deadline_;
  bool markUnfinished_ = false;
  bool replyWhole_ = false;  // the request being sent has had its whole reply printed
};
