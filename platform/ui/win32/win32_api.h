#pragma once
// The Win32 headers for the backend's files (windows, common controls, the shell's notification
// area), without the macros that would rename the backend's own members (CreateWindow,
// MessageBox): the backend calls the "W" functions by their full names.
#include <windows.h>
// After <windows.h>, which they build on.
#include <commctrl.h>
#include <shellapi.h>

#undef CreateWindow
#undef MessageBox
