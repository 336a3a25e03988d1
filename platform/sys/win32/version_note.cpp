#include "platform/sys/version_note.h"

#include <windows.h>

#include <memory>

#include "platform/sys/win32/utf16.h"

// On Windows the version is the executable's VERSIONINFO resource (the build writes it from the
// same version and flags): its fixed part gives the four parts and the file flags.
namespace platform::sys {

bool ReadVersionNote(const std::string& path, uint16_t parts[4], uint32_t& flags) {
  const std::wstring file = Utf16(path);
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return false;
  auto data = std::make_unique<unsigned char[]>(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, data.get())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
    return false;
  parts[0] = HIWORD(fixed->dwFileVersionMS);
  parts[1] = LOWORD(fixed->dwFileVersionMS);
  parts[2] = HIWORD(fixed->dwFileVersionLS);
  parts[3] = LOWORD(fixed->dwFileVersionLS);
  flags = fixed->dwFileFlags & fixed->dwFileFlagsMask;
  return true;
}

}  // namespace platform::sys
