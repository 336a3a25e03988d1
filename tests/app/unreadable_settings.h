#pragma once
// The ways a settings file can exist and still not be read as text, for the start's tests; each
// is made in place of a file that would admit 127.0.0.1 alone, at most two connections. Windows
// has neither a FIFO in a folder nor a mode that keeps its owner from reading.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/app/app_support.h"

namespace apptest {

struct Unreadable {
  const char* name;
  const char* reason;  // as the log and stderr give it
  std::function<void(const std::string& path)> make;
};

inline const std::string kMeant = "[Korvath]\nAllowFrom=127.0.0.1\nMaxConnections=2\n";

inline std::vector<Unreadable> UnreadableFiles() {
  return {
#ifndef _WIN32
      {"mode 000", "Permission denied (13)",
       [](const std::string& p) {
         WriteFile(p, kMeant);
         ::chmod(p.c_str(), 0);
       }},
      {"a FIFO", "not a regular file", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
#endif
      {"a folder", "a folder, not a file",
       [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"over 16 MiB", "larger than 16 MiB",
       [](const std::string& p) {
         WriteFile(p, kMeant);
         std::filesystem::resize_file(p, (16u << 20) + 1);
       }},
      {"UTF-16LE with a byte order mark", "UTF-16 text; save it as UTF-8 or ANSI",
       [](const std::string& p) {
         std::string wide = "\xFF\xFE";
         for (char c : kMeant) wide += std::string{c, '\0'};
         WriteFile(p, wide);
       }},
  };
}

}  // namespace apptest
