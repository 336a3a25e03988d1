#include "platform/sys/log_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace platform::sys {

namespace {

// A descriptor kept only to be given up when the process has no other left, so that the log can
// still open the one file it needs at that moment.
std::atomic<int> g_reserve{-1};

void KeepReserve() {
  if (g_reserve.load(std::memory_order_relaxed) >= 0) return;
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  int none = -1;
  if (!g_reserve.compare_exchange_strong(none, fd)) ::close(fd);
}

bool OutOfDescriptors(int err) {
  return err == EMFILE || err == ENFILE;
}

int OpenOnce(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path`; when the process is out of descriptors, gives up the reserve for it and takes a
// new reserve afterwards (once one is free again). -1 with errno set on failure.
int OpenWithReserve(const std::string& path, int flags, mode_t mode = 0) {
  KeepReserve();
  int fd = OpenOnce(path, flags, mode);
  if (fd < 0 && OutOfDescriptors(errno)) {
    const int reserve = g_reserve.exchange(-1);
    if (reserve >= 0) {
      ::close(reserve);
      fd = OpenOnce(path, flags, mode);
      const int err = errno;
      KeepReserve();
      errno = err;
    }
  }
  return fd;
}

// Writes all of `data` at the descriptor's offset, resuming after short writes and signals.
// `done` tells how many bytes got in.
int WriteAll(int fd, std::string_view data, size_t& done) {
  done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The file a path names, through a symbolic link: a new file must take the link's target's
// place, not the link's.
std::string TargetOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

}  // namespace

LogFile::~LogFile() {
  Close();
}

void LogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  writable_ = false;
}

int LogFile::Adopt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  Close();
  fd_ = fd;
  dev_ = static_cast<uint64_t>(st.st_dev);
  ino_ = static_cast<uint64_t>(st.st_ino);
  size_ = static_cast<uint64_t>(st.st_size);
  nextPathCheck_ = std::chrono::steady_clock::now() + kPathCheckInterval;
  return 0;
}

int LogFile::Attach(const std::string& path) {
  // Deleted: the descriptor's file has no name left. Renamed away or replaced: the path names
  // another file, which a look at the path (less often, it costs a lookup) finds.
  if (fd_ >= 0) {
    struct stat own {};
    const auto now = std::chrono::steady_clock::now();
    if (::fstat(fd_, &own) == 0 && own.st_nlink > 0 && now < nextPathCheck_) {
      size_ = static_cast<uint64_t>(own.st_size);
      return 0;
    }
    nextPathCheck_ = now + kPathCheckInterval;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    Close();
    return err;
  }
  if (fd_ >= 0 && static_cast<uint64_t>(st.st_dev) == dev_ &&
      static_cast<uint64_t>(st.st_ino) == ino_) {
    size_ = static_cast<uint64_t>(st.st_size);
    return 0;
  }
  // Read and write when allowed; a file that may only be read still gives its old lines.
  bool writable = true;
  int fd = OpenWithReserve(path, O_RDWR | O_APPEND);
  if (fd < 0 && errno == EACCES) fd = OpenWithReserve(path, O_WRONLY | O_APPEND);
  if (fd < 0 && errno == EACCES) {
    fd = OpenWithReserve(path, O_RDONLY);
    writable = false;
  }
  if (fd < 0) {
    const int err = errno;
    Close();
    return err;
  }
  const int err = Adopt(fd);
  writable_ = err == 0 && writable;
  return err;
}

int LogFile::Append(std::string_view data) {
  if (fd_ < 0) return EBADF;
  if (!writable_) return EACCES;
  RunAppendHook();
  size_t done = 0;
  const int err = WriteAll(fd_, data, done);
  if (err == 0) {
    size_ += done;
    return 0;
  }
  // Appending moved the offset to the file's end, right after the piece that got in.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (done > 0 && end >= static_cast<off_t>(done)) {
    // A line cut short stays out of the file: it would glue the next line to its piece.
    if (::ftruncate(fd_, end - static_cast<off_t>(done)) == 0) done = 0;
  }
  if (end >= 0) size_ = static_cast<uint64_t>(end) - done;
  return err;
}

int LogFile::ReadTail(size_t maxBytes, std::string& content, bool& fromStart) const {
  content.clear();
  fromStart = true;
  if (fd_ < 0) return EBADF;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t start = 0;
  if (size > maxBytes) {
    start = size - maxBytes;
    fromStart = false;
  }
  content.resize(static_cast<size_t>(size - start));
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t n =
        ::pread(fd_, content.data() + got, content.size() - got, static_cast<off_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor opened for writing only cannot be read.
      content.clear();
      return errno;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return 0;
}

ReplaceResult LogFile::Replace(const std::string& path, std::string_view content,
                               const std::function<void(const std::string&)>& beforeRename) {
  const std::string target = TargetOf(path);
  const std::string temp = target + ".tmp";
  // The old file is let go of first: out of descriptors, the reserve then suffices.
  Close();
  const int fd = OpenWithReserve(temp, O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0666);
  if (fd >= 0) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
    size_t done = 0;
    if (WriteAll(fd, content, done) == 0) {
      if (beforeRename) beforeRename(temp);
      if (::rename(temp.c_str(), target.c_str()) == 0) {
        ReplaceResult r;
        r.openError = Adopt(fd);
        writable_ = r.openError == 0;
        return r;
      }
    }
    ::close(fd);
    ::unlink(temp.c_str());
  }
  // No new file could be put in place (a folder that takes no new files, a full disk): the old
  // one is rewritten where it is, which needs no more room than it already has.
  return RewriteInPlace(target, content);
}

ReplaceResult LogFile::RewriteInPlace(const std::string& path, std::string_view content) {
  ReplaceResult r;
  Close();
  const int fd = OpenWithReserve(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) {
    r.openError = errno;
    return r;
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n =
        ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.writeError = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A rewrite that wrote nothing leaves the old file as it was, whole; one that failed half-way
  // keeps its whole lines only.
  const bool untouched = done == 0 && r.writeError != 0;
  if (done < content.size()) {
    const size_t lastEnd = content.substr(0, done).rfind('\n');
    done = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
  }
  if (!untouched && ::ftruncate(fd, static_cast<off_t>(done)) != 0 && r.writeError == 0)
    r.writeError = errno;
  ::close(fd);
  const int err = Attach(path);
  if (r.writeError == 0) r.writeError = err;
  return r;
}

}  // namespace platform::sys
