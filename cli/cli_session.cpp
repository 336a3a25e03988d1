#include "cli/cli_session.h"

#include <ostream>

#include "cli/commands.h"
#include "util/line_header.h"

namespace {

const char kProgram[] = "korvath-cli: ";
const char kWrongCode[] = "Wrong code";

}  // namespace

CliSession::CliSession(const CliOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err) {
  client_.host = options_.host;
  client_.port = options_.port;
  client_.readTimeoutMs = kReplyTimeoutMs;
}

CliOutcome CliSession::Open(bool showGreeting) {
  try {
    client_.Connect();
  } catch (const platform::tcp::TcpError& e) {
    err_ << kProgram << "cannot connect to " << options_.host << ":" << options_.port << ": "
         << e.what() << "\n";
    return CliOutcome::kUnreachable;
  }
  std::string greeting;
  CliOutcome outcome = CliOutcome::kAnswered;
  if (!Read(greeting, "a greeting", outcome)) return outcome;
  if (showGreeting) {
    Print(greeting);
  }
  return CliOutcome::kAnswered;
}

CliOutcome CliSession::Send(const std::string& typed) {
  if (!client_.Connected()) {
    err_ << kProgram << "not connected\n";
    return CliOutcome::kFailed;
  }
  try {
    return options_.link ? SendLink(typed) : SendRequest(typed);
  } catch (const platform::tcp::TcpError& e) {
    err_ << kProgram << "the connection failed: " << e.what() << "\n";
    return CliOutcome::kFailed;
  }
}

CliOutcome CliSession::SendRequest(const std::string& typed) {
  const std::string keyword = SelectedKeyword(typed);
  client_.WriteLine(MakeLineHeader() + typed);
  CliOutcome outcome = CliOutcome::kAnswered;
  std::string line;
  // MESG lists the instances one line each and always ends with U-1; every other request
  // gets one line at most.
  for (bool first = true;; first = false) {
    if (!Read(line, first ? "a reply" : "the end of the list (U-1)", outcome)) return outcome;
    const std::string payload = Print(line);
    if (line == kWrongCode) outcome = CliOutcome::kFailed;
    if (keyword != "MESG" || payload == "U-1" || line == kWrongCode) break;
  }
  if (keyword == "QUIT" || keyword == "STOP") client_.Close();  // the server has closed it
  return outcome;
}

CliOutcome CliSession::SendLink(const std::string& typed) {
  LinkCommand command;
  std::string error;
  if (!ParseLinkCommand(typed, command, error)) {
    err_ << kProgram << error << "\n";
    return CliOutcome::kUsage;
  }
  client_.WriteLine(MakeLineHeader() + command.text);
  if (!command.expectsReply) {
    client_.Close();  // the server closes its end without a reply
    return CliOutcome::kAnswered;
  }
  CliOutcome outcome = CliOutcome::kAnswered;
  std::string line;
  if (!Read(line, "a reply", outcome)) return outcome;
  std::string payload = line;
  const bool headed = CheckLineHeader(payload);
  Print(line);
  // Every line of a link server carries a header: one without it is no link server's (a
  // request port answers "Wrong code"). WC: the server found no valid header in ours; ?: it
  // knows no such command number.
  if (!headed || payload == "WC" || payload == "?") return CliOutcome::kFailed;
  return outcome;
}

bool CliSession::Read(std::string& line, const std::string& what, CliOutcome& outcome) {
  try {
    line = client_.ReadLine();
  } catch (const platform::tcp::TcpError& e) {
    err_ << kProgram << "the server closed the connection without " << what << " (" << e.what()
         << ")\n";
    outcome = CliOutcome::kFailed;
    return false;
  }
  // The server never sends an empty line: an empty one is the read's time-out.
  if (line.empty()) {
    err_ << kProgram << "nothing came within " << kReplyTimeoutMs / 1000 << " s (waiting for "
         << what << ")\n";
    outcome = CliOutcome::kFailed;
    return false;
  }
  return true;
}

std::string CliSession::Print(const std::string& line) {
  std::string payload = line;
  if (!CheckLineHeader(payload)) payload = line;  // plain replies ("OK", "Wrong code") as they are
  out_ << (options_.raw ? line : payload) << "\n";
  out_.flush();
  return payload;
}

void CliSession::Close() {
  if (options_.link && client_.Connected()) {
    try {
      client_.WriteLine(MakeLineHeader() + "02 ");
    } catch (const platform::tcp::TcpError&) {
      // Gone already: nothing to say goodbye to.
    }
  }
  client_.Close();
}
