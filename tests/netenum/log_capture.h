#pragma once
// Test helpers: a log of the test's own in a fresh folder, and the lines it got from a mark on.
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "util/log.h"

class LogCapture {
 public:
  LogCapture() {
    LogWithTime = false;
    InitLogFile(dir_.File("netenum.TXT"), "LOG-FILE netenum test");
    Mark();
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
  testsupport::TempDir dir_{"netenum-log"};
  size_t mark_ = 0;
  int marks_ = 0;
};
