#pragma once
// The errno value the shared code and the messages use for a Win32 error code (GetLastError):
// a missing file ENOENT, a denied or shared-away one EACCES, a full disk ENOSPC, ...; EIO for the
// rest. Windows builds only.
namespace platform::sys {

int ErrnoOfWin32Error(unsigned long error);
// ErrnoOfWin32Error(GetLastError()).
int LastWin32Errno();

}  // namespace platform::sys
