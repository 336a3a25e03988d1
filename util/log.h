#pragma once
// The diagnostic log: one file beside the executable plus an in-memory copy.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// When true, every line gets the "[hh:nn:ss.z] " prefix.
extern std::atomic<bool> LogWithTime;

// Starts the log: stores path and run header (each cut to 255 characters) and empties the
// in-memory copy. The file is rewritten at the next SaveErr.
void InitLogFile(const std::string& path, const std::string& header);
// Writes one line. Callable from any thread; never raises and never blocks on the UI.
void SaveErr(const std::string& line);
// Writes the calling thread's pending file error, if any, as "<n>: <message>", and clears it.
void LogPendingIOError();

// The calling thread's pending file error (0 when none). File operations of the log and of the
// settings file leave one; the functions below set, take (and clear) it.
void SetPendingIOError(int err);
int TakePendingIOError();

// The time prefix "[hh:nn:ss.z] ": two-digit hour, minutes and seconds joined by `separator`, and
// the milliseconds without leading zeros.
std::string LogTimePrefix(int hour, int minute, int second, int millisecond,
                          const std::string& separator = ":");

// The in-memory copy keeps at most this many of the newest lines (error records included).
inline constexpr size_t kLogCopyLimit = 10000;

// One record of the in-memory copy: the line as stored (time prefix included). `cchr` is not used
// by the log. The copy is a bounded queue of these records, oldest first.
struct TStringa {
  std::string str;
  char cchr = 0;
};

// A copy of the in-memory log lines, oldest first.
std::vector<std::string> LogLines();
// A copy of the newest `count` in-memory log lines (fewer when the copy holds fewer), oldest
// first.
std::vector<std::string> LogNewestLines(size_t count);

// Lines and bytes written to the log file since the start of the process (relaxed atomics).
uint64_t LogLinesWritten();
uint64_t LogBytesWritten();
