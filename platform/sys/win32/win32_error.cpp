/*
 * Translates between Win32 error codes and errno values in both directions. Many codes share one
 * errno, so LastWin32Errno also keeps the original pair in thread-local variables, and
 * Win32ErrorOfErrno looks there before it falls back on a fixed table.
 */
#include "platform/sys/win32/win32_error.h"

#include <windows.h>

#include <cerrno>

namespace platform::sys {

int ErrnoOfWin32Error(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      return EIO;
  }
}

namespace {

// The thread's last failed Win32 call, as LastWin32Errno saw it.
thread_local unsigned long t_lastCode = 0;
// Written together with t_lastCode, so the two describe the same failure.
thread_local int t_lastErrno = 0;

}  // namespace

int LastWin32Errno() {
  // Has to run before any other Win32 call on the thread, which could overwrite the code.
  t_lastCode = ::GetLastError();
  t_lastErrno = ErrnoOfWin32Error(t_lastCode);
  return t_lastErrno;
}

unsigned long Win32ErrorOfErrno(int err) {
  // A sharing violation (32) becomes EACCES; asked for EACCES, the same thread gets 32 back, while
  // a thread that kept nothing gets ERROR_ACCESS_DENIED (5) from the table.
  if (err != 0 && err == t_lastErrno && t_lastCode != 0) return t_lastCode;
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    // ErrnoOfWin32Error never yields EISDIR, so this serves values set elsewhere.
    case EISDIR:
      return ERROR_DIRECTORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace platform::sys
