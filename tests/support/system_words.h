#pragma once
// How the system words an error, found here apart from the code under test: the errno value and
// strerror's text on Linux; the Win32 code and FormatMessageW's text on Windows. Trailing blanks,
// line breaks and full stops go, as in the program's messages.
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef NOUSER
#define NOUSER  // no user-interface macros (MessageBox): only the error texts are needed
#endif
#include <windows.h>
#endif

namespace testsupport {

struct SystemWords {
  std::string number, text;
  // "Permission denied (13)", "Access is denied (5)"
  std::string Both() const { return text + " (" + number + ")"; }
};

// The words for an error that is `posixErrno` on Linux and `win32Code` on Windows.
inline SystemWords Words(int posixErrno, unsigned long win32Code) {
  std::string text;
#ifdef _WIN32
  (void)posixErrno;
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, win32Code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  text.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
  if (bytes > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), bytes, nullptr,
                          nullptr);
  if (buffer) ::LocalFree(buffer);
  const std::string number = std::to_string(win32Code);
#else
  (void)win32Code;
  text = std::generic_category().message(posixErrno);
  const std::string number = std::to_string(posixErrno);
#endif
  while (!text.empty() && std::string(" \t\r\n.").find(text.back()) != std::string::npos)
    text.pop_back();
  return {number, text};
}

// Access denied: EACCES on Linux, ERROR_ACCESS_DENIED on Windows.
inline SystemWords AccessDenied() {
  return Words(EACCES, 5);
}

}  // namespace testsupport
