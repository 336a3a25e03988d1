#pragma once
// The version note that the build writes into an executable: an ELF note of name "Korvath" and
// type 1 whose description holds four 16-bit version parts (major, minor, patch, build) and a
// 32-bit word of file flags (1 debug, 2 pre-release, 8 private build, 32 special build), in the
// file's byte order.
#include <cstdint>
#include <string>

namespace platform::sys {

inline constexpr char kVersionNoteName[] = "Korvath";
inline constexpr uint32_t kVersionNoteType = 1;

// Reads the version note of the ELF file at `path` (32 or 64 bit, either byte order) from its
// note sections, or from its note segments when it has no section headers. False when the file
// cannot be read, is no ELF file or has no such note.
bool ReadVersionNote(const std::string& path, uint16_t parts[4], uint32_t& flags);

}  // namespace platform::sys
