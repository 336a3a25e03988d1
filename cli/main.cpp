// korvath-cli: talks to a Korvath as easily as netcat, writing the line headers itself.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/local_words.h"
#include "platform/term/line_editor.h"

namespace {

const char kHistoryName[] = ".korvath_cli_history";

// Where the lines of a session come from: a person at a terminal (line editing, a history
// kept across sessions, a prompt) or a pipe or file (plain lines).
class RequestSource {
 public:
  RequestSource(bool terminal, const std::string& prompt) : prompt_(prompt) {
    if (terminal) editor_.emplace(kHistoryName);
  }
  std::optional<std::string> Next() {
    if (editor_) {
      std::optional<std::string> line = editor_->Read(prompt_);
      if (!line) std::cout << "\n";  // Ctrl-D: the shell's prompt on a line of its own
      return line;
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF from a Windows file
    return line;
  }
  void Remember(const std::string& line) {
    std::string error;
    if (editor_ && !editor_->Remember(line, error) && !warned_) {
      warned_ = true;
      std::cerr << "korvath-cli: the history cannot be saved in " << editor_->HistoryPath() << ": "
                << error << "\n";
    }
  }

 private:
  std::string prompt_;
  std::optional<platform::term::LineEditor> editor_;
  bool warned_ = false;
};

// Requests from stdin, one a line, on one connection, until stdin ends, quit or exit, or the
// server closes. From a pipe nothing but the replies reaches stdout.
CliOutcome Session(const CliOptions& options, CliSession& session) {
  const bool terminal = platform::term::StdinIsTerminal();
  std::string greeting;
  CliOutcome worst = session.Open(&greeting);
  if (worst != CliOutcome::kAnswered) return worst;
  if (terminal) {
    std::cout << "Connected to " << HostAndPort(options) << " (greeting " << greeting
              << "); help lists the requests, quit ends.\n";
  }
  session.MarkUnfinishedReplies(!terminal);
  RequestSource source(terminal, HostAndPort(options) + "> ");
  bool quit = false;
  while (session.Connected() && !quit) {
    const std::optional<std::string> line = source.Next();
    if (!line) break;
    if (line->find_first_not_of(' ') == std::string::npos) continue;
    source.Remember(*line);
    switch (ReadLocalWord(*line)) {
      case LocalWord::kHelp:
        std::cout << SessionHelp(options.link) << std::flush;
        break;
      case LocalWord::kQuit:
        quit = true;
        break;
      case LocalWord::kNone:
        // A mistyped request is no reason to end the session; it still counts as a failure.
        worst = Worse(worst, std::min(session.Send(*line), CliOutcome::kFailed));
        break;
    }
  }
  if (!session.Connected()) std::cerr << "korvath-cli: the connection is closed\n";
  session.Close();
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (!ParseCliArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "korvath-cli: " << error << "\n" << CliUsage();
    return static_cast<int>(CliOutcome::kUsage);
  }
  if (options.help) {
    std::cout << CliUsage();
    return 0;
  }
  if (options.version) {
    std::cout << CliVersionLine() << "\n";
    return 0;
  }
  if (options.link && options.request) {
    LinkCommand command;
    if (!ParseLinkCommand(*options.request, command, error)) {
      std::cerr << "korvath-cli: " << error << "\n";
      return static_cast<int>(CliOutcome::kUsage);
    }
  }
  CliSession session(options, std::cout, std::cerr);
  if (!options.request) return static_cast<int>(Session(options, session));
  CliOutcome outcome = session.Open();
  if (outcome == CliOutcome::kAnswered) outcome = session.Send(*options.request);
  session.Close();
  return static_cast<int>(outcome);
}
