#include "platform/sys/log_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/sys/win32/utf16.h"
#include "platform/sys/win32/win32_error.h"

// On Windows the held descriptor is the file's handle (kernel handles fit in 32 bits). The file
// is opened with FILE_SHARE_DELETE, so that it can be renamed over or deleted while the log
// holds it, as on Linux. Windows sets no per-process limit on handles: there is no reserve to
// keep, and a failed open is reported as it is.
namespace platform::sys {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(int fd) {
  return LongToHandle(fd);
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(Utf16(path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes all of `data` at the handle's position; `done` tells how many bytes got in.
int WriteAll(HANDLE h, std::string_view data, size_t& done) {
  done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &n, nullptr)) return LastWin32Errno();
    if (n == 0) return EIO;
    done += n;
  }
  return 0;
}

bool Identity(HANDLE h, uint64_t& volume, uint64_t& index, uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

// The same file: the same index, on the same volume where both serials are known (wine tells a
// handle that was renamed into place by the volume serial 0).
bool SameFile(uint64_t volume, uint64_t index, uint64_t heldVolume, uint64_t heldIndex) {
  return index == heldIndex && (volume == heldVolume || volume == 0 || heldVolume == 0);
}

// A file deleted while held stays until the last handle goes, marked "delete pending".
bool DeletePending(HANDLE h) {
  FILE_STANDARD_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info)) return false;
  return info.DeletePending || info.NumberOfLinks == 0;
}

bool SeekTo(HANDLE h, uint64_t offset, DWORD from = FILE_BEGIN) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(h, to, nullptr, from) != 0;
}

}  // namespace

LogFile::~LogFile() {
  Close();
}

void LogFile::Close() {
  if (fd_ >= 0) ::CloseHandle(HandleOf(fd_));
  fd_ = -1;
  size_ = 0;
  writable_ = false;
}

int LogFile::Adopt(int fd) {
  uint64_t volume = 0, index = 0, size = 0;
  if (!Identity(HandleOf(fd), volume, index, size)) {
    const int err = LastWin32Errno();
    ::CloseHandle(HandleOf(fd));
    return err;
  }
  Close();
  fd_ = fd;
  dev_ = volume;
  ino_ = index;
  size_ = size;
  nextPathCheck_ = std::chrono::steady_clock::now() + kPathCheckInterval;
  return 0;
}

int LogFile::Attach(const std::string& path) {
  if (fd_ >= 0) {
    const auto now = std::chrono::steady_clock::now();
    uint64_t volume = 0, index = 0, size = 0;
    if (!DeletePending(HandleOf(fd_)) && Identity(HandleOf(fd_), volume, index, size) &&
        now < nextPathCheck_) {
      size_ = size;
      return 0;
    }
    nextPathCheck_ = now + kPathCheckInterval;
  }
  bool writable = true;
  HANDLE h = OpenFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    h = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
    writable = false;
  }
  if (h == INVALID_HANDLE_VALUE) {
    const int err = LastWin32Errno();
    Close();
    return err;
  }
  uint64_t volume = 0, index = 0, size = 0;
  if (fd_ >= 0 && Identity(h, volume, index, size) && SameFile(volume, index, dev_, ino_)) {
    ::CloseHandle(h);
    size_ = size;
    return 0;
  }
  const int err = Adopt(HandleToLong(h));
  writable_ = err == 0 && writable;
  return err;
}

int LogFile::Append(std::string_view data) {
  if (fd_ < 0) return EBADF;
  if (!writable_) return EACCES;
  RunAppendHook();
  HANDLE h = HandleOf(fd_);
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) return LastWin32Errno();
  size_t done = 0;
  const int err = WriteAll(h, data, done);
  if (err == 0) {
    size_ = static_cast<uint64_t>(end.QuadPart) + done;
    return 0;
  }
  // A line cut short stays out of the file: it would glue the next line to its piece.
  if (done > 0 && SeekTo(h, static_cast<uint64_t>(end.QuadPart)) && ::SetEndOfFile(h)) done = 0;
  size_ = static_cast<uint64_t>(end.QuadPart) + done;
  return err;
}

int LogFile::ReadTail(size_t maxBytes, std::string& content, bool& fromStart) const {
  content.clear();
  fromStart = true;
  if (fd_ < 0) return EBADF;
  HANDLE h = HandleOf(fd_);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return LastWin32Errno();
  uint64_t start = 0;
  if (static_cast<uint64_t>(size.QuadPart) > maxBytes) {
    start = static_cast<uint64_t>(size.QuadPart) - maxBytes;
    fromStart = false;
  }
  content.resize(static_cast<size_t>(static_cast<uint64_t>(size.QuadPart) - start));
  size_t got = 0;
  while (got < content.size()) {
    OVERLAPPED at{};
    const uint64_t offset = start + got;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - got, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(h, content.data() + got, chunk, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      const int err = LastWin32Errno();
      content.clear();
      return err;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += n;
  }
  content.resize(got);
  return 0;
}

ReplaceResult LogFile::Replace(const std::string& path, std::string_view content,
                               const std::function<void(const std::string&)>& beforeRename) {
  const std::string temp = path + ".tmp";
  Close();
  HANDLE h = OpenFile(temp, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  if (h != INVALID_HANDLE_VALUE) {
    size_t done = 0;
    if (WriteAll(h, content, done) == 0) {
      if (beforeRename) beforeRename(temp);
      // The held temporary file is renamed over the old one in one step.
      if (::MoveFileExW(Utf16(temp).c_str(), Utf16(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ReplaceResult r;
        r.openError = Adopt(HandleToLong(h));
        writable_ = r.openError == 0;
        return r;
      }
    }
    ::CloseHandle(h);
    ::DeleteFileW(Utf16(temp).c_str());
  }
  // No new file could be put in place (a folder that takes no new files, a full disk): the old
  // one is rewritten where it is, which needs no more room than it already has.
  return RewriteInPlace(path, content);
}

ReplaceResult LogFile::RewriteInPlace(const std::string& path, std::string_view content) {
  ReplaceResult r;
  Close();
  HANDLE h = OpenFile(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    r.openError = LastWin32Errno();
    return r;
  }
  size_t done = 0;
  r.writeError = WriteAll(h, content, done);
  // A rewrite that wrote nothing leaves the old file as it was, whole; one that failed half-way
  // keeps its whole lines only.
  const bool untouched = done == 0 && r.writeError != 0;
  if (done < content.size()) {
    const size_t lastEnd = content.substr(0, done).rfind('\n');
    done = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
  }
  if (!untouched && (!SeekTo(h, done) || !::SetEndOfFile(h)) && r.writeError == 0)
    r.writeError = LastWin32Errno();
  ::CloseHandle(h);
  const int err = Attach(path);
  if (r.writeError == 0) r.writeError = err;
  return r;
}

}  // namespace platform::sys
