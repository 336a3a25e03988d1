#pragma once
// Whole-file reads and writes for files that are opened for one operation and closed at once.
// Every function returns 0 on success or the errno of the first failure.
#include <string>
#include <string_view>

namespace platform::sys {

// Reads the whole file at `path` (following symbolic links) into `content`. ENOENT when there is
// no file.
int ReadWholeFile(const std::string& path, std::string& content);

// Reads at most the last `maxBytes` bytes of the file at `path` into `content`; `fromStart` tells
// whether that is the whole file.
int ReadFileTail(const std::string& path, size_t maxBytes, std::string& content, bool& fromStart);

// Where RewriteFile failed.
struct RewriteResult {
  int openError = 0;   // creating or truncating the file
  int writeError = 0;  // writing its content (disk full, ...)
  int closeError = 0;  // closing it
};
// Creates the file anew (truncating an existing one, following symbolic links) with `content`.
// A failed open leaves write and close untried.
RewriteResult RewriteFile(const std::string& path, std::string_view content);

// Appends `data` to the file at `path`, which must exist: a missing file is not created (ENOENT).
// The file is opened, written in one call and closed, so every byte is in the file on return.
int AppendToExistingFile(const std::string& path, std::string_view data);

}  // namespace platform::sys
