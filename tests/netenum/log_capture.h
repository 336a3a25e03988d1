#pragma once
// Test helpers: a log of the test's own in a fresh folder, and the lines it got from a mark on.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/log.h"

class LogCapture {
 public:
  LogCapture() {
    char tmpl[] = "/tmp/netenum-log-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d != nullptr) dir_ = d;
    LogWithTime = false;
    InitLogFile(dir_ + "/netenum.TXT", "LOG-FILE netenum test");
    Mark();
  }
  ~LogCapture() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines written before now are not returned by Lines().
  void Mark() {
    SaveErr("---- mark " + std::to_string(++marks_));
    mark_ = LogLines().size();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> all = LogLines();
    if (mark_ > all.size()) return {};
    return {all.begin() + static_cast<long>(mark_), all.end()};
  }

 private:
  std::string dir_;
  size_t mark_ = 0;
  int marks_ = 0;
};
