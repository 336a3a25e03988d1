/*
 * Reads terminal lines through libedit's readline interface, whose history list is global to the
 * process: the constructor loads it, Remember appends to it and rewrites the file, and the
 * destructor empties it.
 */
#include "platform/term/line_editor.h"

#include <editline/readline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/sys/sys.h"

namespace platform::term {

bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

LineEditor::LineEditor(const std::string& historyName) {
  const char* home = std::getenv("HOME");
  if (!historyName.empty() && home != nullptr && *home != '\0') {
    path_ = std::string(home) + "/" + historyName;
  }
  ::using_history();
  ::stifle_history(kHistoryLines);
  if (!path_.empty()) ::read_history(path_.c_str());  // none yet is the first session
}

LineEditor::~LineEditor() {
  ::clear_history();
}

std::optional<std::string> LineEditor::Read(const std::string& prompt) {
  char* typed = ::readline(prompt.c_str());
  if (typed == nullptr) return std::nullopt;
  std::string line(typed);
  // readline returns a malloc'ed buffer that the caller owns, so it is freed once copied.
  std::free(typed);
  return line;
}

bool LineEditor::Remember(const std::string& line, std::string& error) {
  if (line.empty() || line == last_) return true;
  last_ = line;
  ::add_history(line.c_str());
  if (path_.empty()) return true;
  // Requests are nobody else's business: the file is the user's alone.
  const mode_t before = ::umask(077);
  const int rc = ::write_history(path_.c_str());
  ::umask(before);
  // A positive result is taken as the error number itself; for a negative one the reason is read
  // from errno.
  if (rc != 0) {
    error = sys::SysErrorMessage(rc > 0 ? rc : errno);
    return false;
  }
  return true;
}

}  // namespace platform::term
