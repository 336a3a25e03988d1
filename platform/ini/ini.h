#pragma once
// Profile (INI) files: sections "[name]" holding "key=value" lines.
//
// Reading: section and key names are matched without regard to case, around them and around the
// value blanks and tabs do not count, and a value in matching double or single quotes loses the
// quotes. The first section of a name and the first key of a name in it count. Lines that begin
// with ';' are comments. A file that is missing or cannot be read reads like an empty one.
//
// Writing replaces the key's line in place (or adds it at the end of its section, or adds the
// section at the end of the file) and keeps every other byte of the file as it was, line ends
// included. The new content goes to a temporary file beside it, is flushed to disk and then
// renamed over the old one, so a failed write leaves the old file whole. A name or value that
// would break the file's lines (a line break; '=' or a leading '[' or ';' in a key; ']' in a
// section name; an empty name) is refused with EINVAL.
#include <cstdint>
#include <string>

namespace platform::ini {

// The key's value; `def` when the file, the section or the key is missing.
std::string ReadString(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& def);
// The key's value as a 32-bit integer: decimal with an optional sign, or hexadecimal written
// "0x..." (up to 8 digits, taken as the 32-bit pattern). `def` when the file, the section or the
// key is missing, or when the value is not such an integer (letters, blanks inside, out of
// range).
int32_t ReadInteger(const std::string& path, const std::string& section, const std::string& key,
                    int32_t def);

// Writes "key=value" into the section, creating the file and the section when missing. True on
// success; on failure false, with errno and *error (when given) set to the cause (the system's
// error number, e.g. EACCES, ENOENT for a missing folder).
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, int* error = nullptr);
// Writes the value in decimal, as WriteString does.
bool WriteInteger(const std::string& path, const std::string& section, const std::string& key,
                  int32_t value, int* error = nullptr);

}  // namespace platform::ini
