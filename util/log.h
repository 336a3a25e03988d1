#pragma once
// The diagnostic log: one file beside the executable plus an in-memory copy.
//
// Any thread may log. A line's thread takes the file's turn (a short spin of pauses, then a sleep
// on the turn's mutex; never a yield), puts the line in the in-memory copy and writes it itself
// with one append to the already open file before it passes the turn on: no batching, and lines
// reach the file in the order of the copy (the log keeps its file open from the run's first line
// on, so a process out of descriptors still logs). The copy has a lock of its own, not held across
// a write, so LogLines and LogNewestLines answer while a write stalls (a run's first line, which
// prepares the file, excepted). SaveErr returns once its line is in the file (or its error record
// in the copy), so a caller waits as long as a stalled disk stalls the writes before its own:
// never call it holding a lock that others need at once (the request server writes its lines
// after its table step). Both the file and the copy are bounded: the file by its size limit (a
// line that would pass it first cuts the file down to its last lines, as a new run does), the
// copy by lines and bytes. Every line in the file is whole: a line that a full disk cuts short is
// taken out again, and the next one starts on a line of its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Tells the operator that the log file cannot be written: called once per run (InitLogFile starts
// a new one), at the first file failure (a folder that takes no file, a file that may not be
// written, a full disk, a file deleted meanwhile), with the file's path and the system's text
// and number of the error ("Permission denied (13)"; on Windows "Access is denied (5)"). It runs
// on the thread whose line met the failure, after the log's lock is released, so it may log
// and post; the line and its error record are in the in-memory copy all the same. Any thread.
void SetLogWriteFailureReporter(
    std::function<void(const std::string& path, const std::string& error)> reporter);

// The calling thread's pending file error (0 when none). File operations of the log and of the
// settings file leave one; the functions below set, take (and clear) it.
void SetPendingIOError(int err);
int TakePendingIOError();

// The time prefix "[hh:nn:ss.z] ": two-digit hour, minutes and seconds joined by `separator`, and
// the milliseconds without leading zeros.
std::string LogTimePrefix(int hour, int minute, int second, int millisecond,
                          const std::string& separator = ":");

// The in-memory copy keeps at most this many of the newest lines (error records included), and
// at most this many bytes of them.
inline constexpr size_t kLogCopyLimit = 10000;
inline constexpr size_t kLogCopyBytes = 8u << 20;

// The size the log file never passes, default 64 MiB. A line that would pass it first cuts the
// file to its last 100 lines (at most half the limit of them), followed by a line that says how
// much was cut. 0 sets the default; a limit below the minimum is raised to it. Any thread.
inline constexpr uint64_t kLogFileLimitDefault = 64ull << 20;
inline constexpr uint64_t kLogFileLimitMin = 64ull << 10;
void SetLogFileLimit(uint64_t bytes);
uint64_t LogFileLimit();
// Lines and bytes that reached the file since the process started (relaxed counters).
uint64_t LogLinesWritten();
uint64_t LogBytesWritten();

// Tests: called, holding the file's turn, with the path of the temporary file once a new content
// of the log file (a run's carry-over, a cut) is in it, before it is renamed over the log file.
void SetLogReplaceHook(std::function<void(const std::string& tempPath)> hook);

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
