#include "cli/cli_session.h"

#include <ostream>

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "util/line_header.h"

namespace {

const char kProgram[] = "korvath-cli: ";
const char kWrongCode[] = "Wrong code";
const char kListEnd[] = "U-1";

}  // namespace

CliSession::CliSession(const CliOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err) {
  client_.host = options_.host;
  client_.port = options_.port;
  client_.ipv6Too = true;
  client_.connectTimeoutMs = options_.timeoutSeconds * 1000;
}

CliOutcome CliSession::Open(std::string* greeting) {
  try {
    client_.Connect();
  } catch (const platform::tcp::TcpError& e) {
    err_ << kProgram << "cannot connect to " << HostAndPort(options_) << ": " << e.what() << "\n";
    return CliOutcome::kUnreachable;
  }
  StartWait();
  std::string line;
  CliOutcome outcome = CliOutcome::kAnswered;
  if (!Read(line, "a greeting", outcome)) return outcome;
  if (greeting != nullptr) {
    *greeting = line;
    if (!CheckLineHeader(*greeting)) *greeting = line;
    *greeting = EscapeControlBytes(*greeting);
  }
  return CliOutcome::kAnswered;
}

CliOutcome CliSession::Send(const std::string& typed) {
  replyWhole_ = false;
  const CliOutcome outcome = SendChecked(typed);
  if (markUnfinished_ && !replyWhole_) {
    out_ << "\n";
    out_.flush();
  }
  return outcome;
}

CliOutcome CliSession::SendChecked(const std::string& typed) {
  if (HoldsLineBreak(typed)) {
    err_ << kProgram << kLineBreakRefused << "\n";
    return CliOutcome::kUsage;
  }
  if (!client_.Connected()) {
    err_ << kProgram << "not connected\n";
    return CliOutcome::kFailed;
  }
  try {
    DropLateLines();
    return options_.link ? SendLink(typed) : SendRequest(typed);
  } catch (const platform::tcp::TcpError& e) {
    err_ << kProgram << "the connection failed: " << e.what() << "\n";
    return CliOutcome::kFailed;
  }
}

CliOutcome CliSession::SendRequest(const std::string& typed) {
  const std::string keyword = SelectedKeyword(typed);
  client_.WriteLine(MakeLineHeader() + typed);
  StartWait();
  const CliOutcome outcome = ReadRequestReply(keyword);
  if (keyword == "QUIT" || keyword == "STOP") client_.Close();  // the server has closed it
  return outcome;
}

CliOutcome CliSession::ReadRequestReply(const std::string& keyword) {
  CliOutcome outcome = CliOutcome::kAnswered;
  std::string line;
  // MESG lists the instances one line each and always ends with U-1; every other request
  // gets one line at most.
  for (int count = 0;; ++count) {
    if (count == kMaxReplyLines) {
      err_ << kProgram << "the reply is longer than " << kMaxReplyLines
           << " lines: no Korvath lists so much; the rest is not read\n";
      client_.Close();  // what is still coming would be taken as the next reply
      return CliOutcome::kFailed;
    }
    if (!Read(line, count == 0 ? "a reply" : "the end of the list (U-1)", outcome)) {
      return outcome;
    }
    const std::string payload = Print(line);
    replyWhole_ = line == kWrongCode || keyword != "MESG" || payload == kListEnd;
    if (line == kWrongCode) return CliOutcome::kFailed;
    if (replyWhole_) return outcome;
  }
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
    replyWhole_ = true;
    return CliOutcome::kAnswered;
  }
  StartWait();
  CliOutcome outcome = CliOutcome::kAnswered;
  std::string line;
  if (!Read(line, "a reply", outcome)) return outcome;
  std::string payload = line;
  const bool headed = CheckLineHeader(payload);
  Print(line);
  replyWhole_ = true;
  // Every line of a link server carries a header: one without it is no link server's (a
  // request port answers "Wrong code"). WC: the server found no valid header in ours; ?: it
  // knows no such command number.
  if (!headed || payload == "WC" || payload == "?") return CliOutcome::kFailed;
  return outcome;
}

void CliSession::DropLateLines() {
  int dropped = 0;
  // A deadline already passed: only what has arrived is read.
  while (!client_.ReadLineBy(std::chrono::steady_clock::now()).empty()) ++dropped;
  if (dropped > 0) {
    err_ << kProgram << dropped << " line(s) that came after the time-out dropped\n";
  }
}

void CliSession::StartWait() {
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(options_.timeoutSeconds);
}

bool CliSession::Read(std::string& line, const std::string& what, CliOutcome& outcome) {
  try {
    line = client_.ReadLineBy(deadline_);
  } catch (const platform::tcp::TcpError& e) {
    err_ << kProgram << "the server closed the connection without " << what << " (" << e.what()
         << ")\n";
    outcome = CliOutcome::kFailed;
    return false;
  }
  // The server never sends an empty line: an empty one is the deadline passing.
  if (line.empty()) {
    err_ << kProgram << "no whole reply within " << options_.timeoutSeconds << " s (waiting for "
         << what << ")\n";
    outcome = CliOutcome::kFailed;
    return false;
  }
  return true;
}

std::string CliSession::Print(const std::string& line) {
  std::string payload = line;
  if (!CheckLineHeader(payload)) payload = line;  // plain replies ("OK", "Wrong code") as they are
  out_ << (options_.raw ? line : EscapeControlBytes(payload)) << "\n";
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
