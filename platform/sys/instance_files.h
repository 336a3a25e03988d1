#pragma once
// How an instance of the program names its files after its executable, so that a copy of the
// executable in another folder, or under another name, is a separate instance. Pure text work
// on the path; nothing is looked up or created.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::sys {

// The longest tray tip the tray keeps; a longer title is cut.
inline constexpr size_t kTrayTipLength = 127;

struct InstanceFiles {
  // The executable's file name without its last extension (a leading dot starts no extension):
  // the settings section, and the base of the two file names.
  std::string section;
  std::string iniPath;  // beside the executable: <section>.ini
  std::string logPath;  // beside the executable: <section>.TXT
  std::string tip;      // the title, cut to kTrayTipLength
};

// The application's title: the executable's file name up to its first dot (a leading dot
// does not count), every letter after the first in lower case ("KORVATH.bin" -> "Korvath").
std::string ApplicationTitle(std::string_view exePath);

InstanceFiles InstanceFilesOf(std::string_view exePath);

}  // namespace platform::sys
