#include "platform/sys/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::sys {

namespace {

// Writes all of `data`, resuming after short writes and signals. Returns 0 or errno.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return err;
}

int ReadFileTail(const std::string& path, size_t maxBytes, std::string& content, bool& fromStart) {
  content.clear();
  fromStart = true;
  int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  int err = 0;
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    // Not seekable (a pipe, say): read it all.
    ::close(fd);
    return ReadWholeFile(path, content);
  }
  off_t start = 0;
  if (static_cast<uint64_t>(size) > maxBytes) {
    start = size - static_cast<off_t>(maxBytes);
    fromStart = false;
  }
  content.resize(static_cast<size_t>(size - start));
  size_t got = 0;
  while (got < content.size()) {
    ssize_t n =
        ::pread(fd, content.data() + got, content.size() - got, start + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  ::close(fd);
  return err;
}

RewriteResult RewriteFile(const std::string& path, std::string_view content) {
  RewriteResult r;
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    r.openError = errno;
    return r;
  }
  r.writeError = WriteAll(fd, content);
  if (::close(fd) != 0 && errno != EINTR) r.closeError = errno;
  return r;
}

int AppendToExistingFile(const std::string& path, std::string_view data) {
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return errno;
  int err = WriteAll(fd, data);
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  return err;
}

}  // namespace platform::sys
