/*
 * Reads and writes whole files through POSIX descriptors and reports failures as errno values.
 * Replace prepares the new content in a temporary file in the target's folder and renames it into
 * place, falling back to Overwrite when the folder refuses the temporary file. On the error paths
 * errno is saved before close or unlink, which could change it.
 */
#include "platform/ini/ini_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform::ini::detail {

namespace {

// write may take only part of the data, so the loop goes on from where it stopped and repeats a
// call interrupted by a signal. On false errno holds the cause.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Rewrites the file in place: only when no temporary file can be made beside it.
int Overwrite(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  return err;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  // Without waiting: a FIFO put in the file's place would block the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  int err = 0;
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read below.
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (static_cast<uint64_t>(st.st_size) > kMaxFileSize)
    err = EFBIG;
  if (err) {
    ::close(fd);
    errno = err;
    return std::nullopt;
  }
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // Checked again because the file can grow after fstat gave its size.
    if (data.size() > kMaxFileSize) {
      ::close(fd);
      errno = EFBIG;
      return std::nullopt;
    }
  }
  ::close(fd);
  return data;
}

int CreateNew(const std::string& path, const std::string& data) {
  // O_EXCL makes the open fail with EEXIST if the file is already there; the process's umask
  // narrows the 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = 0;
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  // A half-written file would otherwise be taken for the real settings at the next read.
  if (err) ::unlink(path.c_str());
  return err;
}

int Replace(const std::string& path, const std::string& data) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {  // a link keeps pointing at the file
    target = real;
    std::free(real);
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // In the same folder, because rename cannot cross file systems: "/srv/a.ini" gives
  // "/srv/.a.ini.XXXXXX". mkstemp fills in the X's in tmp itself, so the rename and the unlink
  // below use the real name.
  std::string tmp = dir + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) return Overwrite(target, data);
    return err;
  }
  int err = 0;
  // mkstemp creates the file for its owner alone, so the old file's mode is copied. The data is
  // synced before the rename, lest a crash leave the path naming unwritten content.
  if (::fchmod(fd, st.st_mode & 07777) != 0 || !WriteAll(fd, data) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // Syncing the folder puts the rename itself on disk.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // best effort: the rename itself has happened
    ::close(dfd);
  }
  return 0;
}

}  // namespace platform::ini::detail
