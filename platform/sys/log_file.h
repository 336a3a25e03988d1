#pragma once
// The diagnostic log's file. The log holds one descriptor of it from the run's first line on, so
// that writing a line never needs a new descriptor: a process that ran out of descriptors still
// logs. Replacing the file (a new run's carry-over, a cut at the size limit) needs one more; a
// reserve descriptor of the log's own is given up for that moment when the process has none
// left. Every function returns 0 or the errno of the first failure and never throws.
//
// Not thread-safe: the log makes every call under its own lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::sys {

// Where Replace failed.
struct ReplaceResult {
  int openError = 0;    // creating the new file
  int writeError = 0;   // writing its content (disk full, ...)
  int renameError = 0;  // putting it in place of the old one
};

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Makes the held descriptor refer to the file now at `path` (following symbolic links), which
  // must exist: a missing file is not created (ENOENT). A deleted file is let go of at once, a
  // file renamed away or replaced within a tenth of a second; otherwise this costs one fstat.
  int Attach(const std::string& path);
  // Lets the file go.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The file's size as far as this process wrote it.
  uint64_t Size() const { return size_; }

  // Appends `data` whole: after a failed or short write the bytes that did get in are taken off
  // again, so the file still ends with a whole line and the next line starts on its own.
  int Append(std::string_view data);
  // Reads at most the last `maxBytes` bytes of the held file; `fromStart` tells whether that is
  // the whole file.
  int ReadTail(size_t maxBytes, std::string& content, bool& fromStart) const;

  // Puts a file holding `content` at `path` (at the target of a symbolic link): the content is
  // written to a temporary file beside it, which is then renamed over it, so that at any moment
  // the path holds the old file or the new one, whole. `beforeRename`, when set, is called with
  // the temporary file's path once the content is in it. Where no temporary file can be made
  // (a folder that takes no new files), the file is rewritten in place instead. On success the
  // held descriptor refers to the new file.
  ReplaceResult Replace(const std::string& path, std::string_view content,
                        const std::function<void(const std::string&)>& beforeRename = {});

 private:
  int Adopt(int fd);
  ReplaceResult RewriteInPlace(const std::string& path, std::string_view content);

  static constexpr std::chrono::milliseconds kPathCheckInterval{100};

  int fd_ = -1;
  std::chrono::steady_clock::time_point nextPathCheck_{};
  uint64_t dev_ = 0;
  uint64_t ino_ = 0;
  uint64_t size_ = 0;
  bool writable_ = false;
};

// Tests: a function that every LogFile::Append calls on its own thread before it writes, to
// stall the log's writes on demand as a slow disk or share would. Empty: none (the default).
// Any thread; an Append that has already called the old hook may still be inside it.
void SetAppendHook(std::function<void()> hook);
// Calls the hook, if one is set; what Append runs first.
void RunAppendHook();

}  // namespace platform::sys
