#pragma once
// The file calls of the profile files, one implementation per system (posix/, win32/); the
// parsing and editing in ini.cpp are shared. Errors are errno values (ENOENT, EACCES, ...).
// Callers serialize the writes.
#include <cstddef>
#include <optional>
#include <string>

namespace platform::ini::detail {

// A settings file is small; anything larger is not one of ours.
inline constexpr size_t kMaxFileSize = size_t{16} * 1024 * 1024;

// The whole file; nullopt with errno set when it cannot be read (ENOENT when it is missing,
// EFBIG beyond kMaxFileSize, EISDIR for a folder, EINVAL for another file that is no regular
// one, such as a FIFO or a device). Never waits for a writer of a FIFO.
std::optional<std::string> ReadFile(const std::string& path);
// Writes `data` to a new file at `path`, flushed to disk; EEXIST when one appeared meanwhile.
int CreateNew(const std::string& path, const std::string& data);
// Replaces the existing file at `path` with `data`: written to a temporary file beside it,
// flushed, then renamed over it, so the path always holds the old file or the new one, whole.
// Where no temporary file can be made (a folder that takes no new files) the file is
// rewritten in place.
int Replace(const std::string& path, const std::string& data);

}  // namespace platform::ini::detail
