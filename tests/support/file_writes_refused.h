#pragma once
// A full disk, or a spent quota, without privileges.
#include <sys/resource.h>

#include <csignal>

namespace testsupport {

// Makes every write that would grow a file fail from Turn() on, the way a full disk or a spent
// quota refuses the log's appends ("File too large"): the process's file size limit goes to 0,
// with SIGXFSZ ignored. The file stays where it is, open or not, so its size shows whether
// anything reached it afterwards. The limit and the signal's handling come back at the end.
class FileWritesRefused {
 public:
  FileWritesRefused() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileWritesRefused() {
    Restore();
    std::signal(SIGXFSZ, previous_);
  }
  FileWritesRefused(const FileWritesRefused&) = delete;
  FileWritesRefused& operator=(const FileWritesRefused&) = delete;
  bool Turn() {
    rlimit none{0, saved_.rlim_max};
    return ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  // Files take writes again (SIGXFSZ stays ignored until the end).
  void Restore() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

}  // namespace testsupport
