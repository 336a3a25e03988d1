#include "platform/term/line_editor.h"

#include <io.h>

#include <cstdio>
#include <iostream>

namespace platform::term {

bool StdinIsTerminal() {
  return ::_isatty(::_fileno(stdin)) != 0;
}

// The console edits the line itself (arrows, F7 for its history of this session): nothing is
// kept in a file.
LineEditor::LineEditor(const std::string&) {}

LineEditor::~LineEditor() = default;

std::optional<std::string> LineEditor::Read(const std::string& prompt) {
  std::cout << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool LineEditor::Remember(const std::string&, std::string&) {
  return true;
}

}  // namespace platform::term
