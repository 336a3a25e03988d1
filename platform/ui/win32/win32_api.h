#pragma once
// The Win32 headers for the backend's files (windows, common controls, the shell's notification
// area), without the macros that would rename the backend's own members (CreateWindow,
// MessageBox): the backend calls the "W" functions by their full names. The build targets
// Windows 7 and up; the backend also takes each monitor's resolution (GetDpiForWindow and the
// other calls of Windows 10, which the manifest names as the program's systems), so it asks
// the headers for those, in the files that include this first.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0A00
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#undef WINVER
#define WINVER 0x0A00
#endif
#include <windows.h>
// After <windows.h>, which they build on.
#include <commctrl.h>
#include <shellapi.h>

#undef CreateWindow
#undef MessageBox
