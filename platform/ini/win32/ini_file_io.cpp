#include "platform/ini/ini_file_io.h"

#include <windows.h>

#include <cerrno>

#include "platform/sys/win32/utf16.h"
#include "platform/sys/win32/win32_error.h"

// The profile files on Windows: the same bytes as on Linux, written through the file calls of
// Win32 and put in place with MoveFileExW, so that the shared code keeps every other byte of the
// file as it was (GetPrivateProfileString and WritePrivateProfileString would not).
namespace platform::ini::detail {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle that closes itself.
class File {
 public:
  File(const std::string& path, DWORD access, DWORD disposition)
      : h_(::CreateFileW(sys::Utf16(path).c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~File() {
    if (Ok()) ::CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now; the error of the close, as an errno value.
  int Close() {
    const BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok ? 0 : sys::LastWin32Errno();
  }

 private:
  HANDLE h_;
};

// Writes all of `data` and flushes it to disk: 0 or the errno value of the failure.
int WriteAndFlush(HANDLE h, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(data.size() - done);
    if (!::WriteFile(h, data.data() + done, chunk, &n, nullptr)) return sys::LastWin32Errno();
    if (n == 0) return EIO;
    done += n;
  }
  return ::FlushFileBuffers(h) ? 0 : sys::LastWin32Errno();
}

int Overwrite(const std::string& path, const std::string& data) {
  File f(path, GENERIC_WRITE, TRUNCATE_EXISTING);
  if (!f.Ok()) return sys::LastWin32Errno();
  const int err = WriteAndFlush(f.get(), data);
  const int closeErr = f.Close();
  return err ? err : closeErr;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(sys::Utf16(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return std::nullopt;
  }
  File f(path, GENERIC_READ, OPEN_EXISTING);
  if (!f.Ok()) {
    errno = sys::LastWin32Errno();
    return std::nullopt;
  }
  if (::GetFileType(f.get()) != FILE_TYPE_DISK) {  // a pipe or a device
    errno = EINVAL;
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(f.get(), &size)) {
    errno = sys::LastWin32Errno();
    return std::nullopt;
  }
  if (static_cast<uint64_t>(size.QuadPart) > kMaxFileSize) {
    errno = EFBIG;
    return std::nullopt;
  }
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  size_t got = 0;
  while (got < data.size()) {
    DWORD n = 0;
    if (!::ReadFile(f.get(), data.data() + got, static_cast<DWORD>(data.size() - got), &n,
                    nullptr)) {
      errno = sys::LastWin32Errno();
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += n;
  }
  data.resize(got);
  return data;
}

int CreateNew(const std::string& path, const std::string& data) {
  File f(path, GENERIC_WRITE, CREATE_NEW);
  if (!f.Ok()) return sys::LastWin32Errno();
  int err = WriteAndFlush(f.get(), data);
  const int closeErr = f.Close();
  if (!err) err = closeErr;
  if (err) ::DeleteFileW(sys::Utf16(path).c_str());
  return err;
}

int Replace(const std::string& path, const std::string& data) {
  const DWORD attributes = ::GetFileAttributesW(sys::Utf16(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return sys::LastWin32Errno();
  const std::string tmp = path + ".tmp";
  int err = 0;
  {
    File f(tmp, GENERIC_WRITE, CREATE_ALWAYS);
    if (!f.Ok()) {
      err = sys::LastWin32Errno();
      return err == EACCES ? Overwrite(path, data) : err;
    }
    err = WriteAndFlush(f.get(), data);
    const int closeErr = f.Close();
    if (!err) err = closeErr;
  }
  if (!err && !::MoveFileExW(sys::Utf16(tmp).c_str(), sys::Utf16(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = sys::LastWin32Errno();
  if (err) ::DeleteFileW(sys::Utf16(tmp).c_str());
  return err;
}

}  // namespace platform::ini::detail
