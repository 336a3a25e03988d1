#pragma once
// Profile (INI) files: sections "[name]" holding "key=value" lines.
//
// Reading: section and key names are matched without regard to case, around them and around the
// value blanks and tabs do not count, and a value in matching double or single quotes loses the
// quotes. The first section of a name and the first key of a name in it count. Lines that begin
// with ';' are comments. A file that is missing or cannot be read reads like an empty one;
// Profile tells the two apart. Reading never waits: a FIFO in the file's place is not opened
// for reading.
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

// A settings file read once, so that every key comes from the same content.
class Profile {
 public:
  // Reads the file at `path`. A missing file is no error. A file that exists but cannot be read
  // as text reads like an empty one, and Error() says why: the system's error (EACCES, ...),
  // EISDIR for a folder, EINVAL for another file that is no regular one (a FIFO, a device),
  // EFBIG for one larger than 16 MiB, EILSEQ for UTF-16 text (a byte order mark FF FE or
  // FE FF), which this 8-bit reader would misread.
  static Profile Load(const std::string& path);

  // 0 when the file was read or is missing.
  int Error() const { return error_; }
  bool Exists() const { return exists_; }

  // The key's value; `def` when the section or the key is missing (or the file unread).
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The key's value as ReadInteger below reads it.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;

 private:
  std::string data_;
  int error_ = 0;
  bool exists_ = false;
};

// Why a file could not be read or written, in words for a log line or a message (Profile::Error,
// WriteString's error): "not a regular file",
// "a folder, not a file", "larger than 16 MiB", "UTF-16 text; save it as UTF-8 or ANSI", else
// the system's text and number ("Permission denied (13)").
std::string ErrorText(int err);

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
// error number, e.g. EACCES, ENOENT for a missing folder; a file that exists but cannot be read,
// as Profile::Error gives it, is not written over).
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, int* error = nullptr);
// Writes the value in decimal, as WriteString does.
bool WriteInteger(const std::string& path, const std::string& section, const std::string& key,
                  int32_t value, int* error = nullptr);

}  // namespace platform::ini
