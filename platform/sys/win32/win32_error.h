#pragma once
// The errno value the shared code and the messages use for a Win32 error code (GetLastError):
// a missing file ENOENT, a denied or shared-away one EACCES, a full disk ENOSPC, ...; EIO for the
// rest. Windows builds only.
namespace platform::sys {

int ErrnoOfWin32Error(unsigned long error);
// ErrnoOfWin32Error(GetLastError()); the Win32 code is kept for the calling thread, so that
// NativeErrorCode can give it back for the errno value.
int LastWin32Errno();
// The Win32 code kept by the thread's last LastWin32Errno when it gave `err`, else the usual
// Win32 code of that errno value (ERROR_ACCESS_DENIED for EACCES, ...).
unsigned long Win32ErrorOfErrno(int err);

}  // namespace platform::sys
