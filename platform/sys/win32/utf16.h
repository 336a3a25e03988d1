#pragma once
// The one conversion between the program's UTF-8 texts and the UTF-16 texts of the Win32 calls.
// Windows builds only. An invalid sequence becomes U+FFFD; nothing throws but std::bad_alloc.
#include <string>
#include <string_view>

namespace platform::sys {

std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

}  // namespace platform::sys
