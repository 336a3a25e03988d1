#pragma once
// Conversions between the models' values and Win32's: UTF-8 text to and from the UTF-16 the
// "W" calls take (the program's one conversion, platform/sys), and the models' colours as
// COLORREF.
#include <string>

#include "platform/sys/win32/utf16.h"
#include "platform/ui/form.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

inline std::wstring W(const std::string& s) {
  return platform::sys::Utf16(s);
}

inline std::string U(const std::wstring& w) {
  return platform::sys::Utf8(w);
}

// The text a window holds, as UTF-8.
inline std::string WindowText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring w(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(h, w.data(), n + 1);
  w.resize(static_cast<size_t>(got > 0 ? got : 0));
  return U(w);
}

// The models hold colours as 0xRRGGBB; GDI takes 0x00BBGGRR.
inline COLORREF Ref(Color c) {
  const auto v = static_cast<unsigned>(c);
  return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
}

}  // namespace ui::win32
