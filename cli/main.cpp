// korvath-cli: talks to a Korvath as easily as netcat, writing the line headers itself.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"

namespace {

// Requests from stdin, one a line, on one connection, until stdin ends or the server closes.
CliOutcome Interactive(CliSession& session) {
  CliOutcome worst = session.Open(true);
  if (worst != CliOutcome::kAnswered) return worst;
  const bool prompt = ::isatty(STDIN_FILENO) == 1;
  std::string line;
  while (session.Connected()) {
    if (prompt) std::cout << "> " << std::flush;
    if (!std::getline(std::cin, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // A mistyped link word is no reason to end the session; it still counts as a failure.
    worst = Worse(worst, std::min(session.Send(line), CliOutcome::kFailed));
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
  if (options.link && options.request) {
    LinkCommand command;
    if (!ParseLinkCommand(*options.request, command, error)) {
      std::cerr << "korvath-cli: " << error << "\n";
      return static_cast<int>(CliOutcome::kUsage);
    }
  }
  CliSession session(options, std::cout, std::cerr);
  if (!options.request) return static_cast<int>(Interactive(session));
  CliOutcome outcome = session.Open(false);
  if (outcome == CliOutcome::kAnswered) outcome = session.Send(*options.request);
  session.Close();
  return static_cast<int>(outcome);
}
