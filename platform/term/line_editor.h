#pragma once
// Reading the lines that a person types at a terminal: with line editing and a history kept
// across sessions where the system has a line editor of its own to lend (libedit on Linux,
// its history in a file in the user's home), with the console's own editing on Windows (no
// history file there). One LineEditor per process, on one thread; nothing throws.
#include <optional>
#include <string>

namespace platform::term {

// Whether standard input is a terminal (a person typing) rather than a pipe or a file.
bool StdinIsTerminal();

class LineEditor {
 public:
  // `historyName`: the history file's name in the user's home ("" or no home: no file). The
  // history it holds is loaded at once, at most kHistoryLines of it.
  explicit LineEditor(const std::string& historyName);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  static constexpr int kHistoryLines = 1000;

  // Shows `prompt` and reads one line (without its line end); nullopt at the end of input.
  std::optional<std::string> Read(const std::string& prompt);
  // Adds `line` to the history (not a repeat of the last one) and saves the file. False when
  // the file could not be written, with the system's reason in `error`.
  bool Remember(const std::string& line, std::string& error);
  // The history file; empty when there is none.
  const std::string& HistoryPath() const { return path_; }

 private:
  std::string path_;
  std::string last_;
};

}  // namespace platform::term
