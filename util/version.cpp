#include "util/version.h"

#include <cstdint>

#include "platform/sys/sys.h"
#include "platform/sys/version_note.h"

std::string VersionText;

std::string FileVersionText(const std::string& path) {
  uint16_t parts[4] = {};
  uint32_t flags = 0;
  if (!platform::sys::ReadVersionNote(path, parts, flags)) return "NoVersionInfo";
  std::string text = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                     std::to_string(parts[2]) + "." + std::to_string(parts[3]);
  // The flags as stored; bits other than these four add nothing.
  if (flags & 1u) text += " debug";
  if (flags & 2u) text += " beta";
  if (flags & 8u) text += " private";
  if (flags & 32u) text += " special";
  return text;
}

void ComputeVersionText() {
  VersionText = "v." + FileVersionText(platform::sys::ExecutablePath());
}
