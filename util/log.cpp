#include "util/log.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/sys/local_time.h"
#include "platform/sys/log_file.h"
#include "platform/sys/sys.h"

std::atomic<bool> LogWithTime{false};

namespace {

// The in-memory copy keeps the newest lines up to this many (error records included) and up to
// this many bytes; older ones are released, so a run of months does not grow without end.
constexpr size_t kMaxCopyLines = kLogCopyLimit;
constexpr size_t kMaxCopyBytes = kLogCopyBytes;
// Run header and remembered text are single-byte texts of at most this many characters.
constexpr size_t kMaxText = 255;
// Lines carried over from earlier runs, and kept by a cut at the size limit.
constexpr size_t kCarryLines = 100;
// How much of the old file's end is read to find the lines to carry over; doubled while it holds
// too few lines, up to the maximum.
constexpr size_t kTailStart = 1u << 20;
constexpr size_t kTailMax = 64u << 20;

constexpr char kBusyText[] = "-----Already on SaveErr";
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kEol[] = "\r\n";

std::atomic<uint64_t> g_fileLimit{kLogFileLimitDefault};
std::atomic<uint64_t> g_linesWritten{0};
std::atomic<uint64_t> g_bytesWritten{0};

// A line accepted for the file: its bytes (empty for an empty line) and the text its error
// records name.
struct AcceptedLine {
  std::string bytes;
  std::string current;
};

struct LogState {
  // A line's writer holds this from before its line is accepted until the line is written, so
  // that lines reach the file in the order of the copy, one write each; it guards `file`. Taken
  // before `mu`, never while holding it.
  std::mutex fileMu;
  // Guards everything below but the file; held only for the steps in memory (a run's first line
  // excepted, which prepares the file), so that the copy can be read while a write stalls.
  std::mutex mu;
  std::string path;
  std::string header;
  bool prepared = false;
  std::string remembered;
  std::string timeSeparator = ":";
  std::deque<TStringa> copy;  // oldest first
  size_t copyBytes = 0;       // of the lines in `copy`
  std::function<void(const std::string&)> replaceHook;
  std::function<void(const std::string&, const std::string&)> failureReporter;
  bool failureTold = false;  // this run's failure has been reported

  platform::sys::LogFile file;
};

LogState& State() {
  // Never destroyed, so that a thread that logs while the process exits finds it intact.
  static LogState* state = new LogState;
  return *state;
}

thread_local bool t_inSaveErr = false;
thread_local bool t_holdsLock = false;  // this thread holds LogState::mu

struct HoldsLock {
  HoldsLock() { t_holdsLock = true; }
  ~HoldsLock() { t_holdsLock = false; }
};
// Thread-locals here are plain values only: with the emulated thread-locals of the Windows build,
// a thread's storage is freed before the destructors of its thread-locals run, so one of a type
// with a destructor would be destroyed in freed memory at every thread's end.
thread_local int t_pendingError = 0;

// Control characters other than TAB would let a text break or forge a line.
std::string Sanitized(std::string text) {
  for (auto& c : text) {
    if (static_cast<unsigned char>(c) < 32 && c != '\t') c = '?';
  }
  return text;
}

void AppendToCopy(LogState& s, std::string line) {
  s.copyBytes += line.size();
  s.copy.push_back(TStringa{std::move(line), 0});
  // The newest line stays, however long it is.
  while (s.copy.size() > kMaxCopyLines || (s.copyBytes > kMaxCopyBytes && s.copy.size() > 1)) {
    s.copyBytes -= s.copy.front().str.size();
    s.copy.pop_front();
  }
}

void ClearCopy(LogState& s) {
  s.copy.clear();
  s.copyBytes = 0;
}

// What the file operations of one line met: the lines for the in-memory copy they made, added to
// the copy under the lock, and the first failure in the system's words, for the reporter.
struct Notes {
  std::vector<std::string> lines;
  std::string failure;
};

// The rare steps of a line (a run's first line, a cut at the limit, a failure and its report) are
// kept out of line: a connection thread keeps every stack page it ever touched, and their locals
// inlined into the frames of every line made an idle connection's greeting touch one page more.

// When the calling thread has a pending file error, records it for the in-memory copy (never
// for the file) and clears it. `step` begins with its own blank.
[[gnu::noinline]] void ErrorRecord(Notes& notes, const std::string& step,
                                   const std::string& current) {
  int err = TakePendingIOError();
  if (err == 0) return;
  // The system's own number and text: on Windows its error code, not the errno value.
  notes.lines.push_back(Sanitized(
      "SaveErr: IOR=" + std::to_string(platform::sys::NativeErrorCode(err)) +
      " SysErrorMessage=" + platform::sys::NativeErrorMessage(err) + step + " with " + current));
  if (notes.failure.empty()) notes.failure = platform::sys::NativeErrorText(err);
}

// Hands a line's failure to the reporter, once per run. Called without the lock and outside
// SaveErr's own turn, so that the reporter may log.
[[gnu::noinline]] void TellWriteFailure(const std::string& error) {
  LogState& s = State();
  std::function<void(const std::string&, const std::string&)> reporter;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.failureTold || !s.failureReporter) return;
    s.failureTold = true;
    reporter = s.failureReporter;
    path = s.path;
  }
  reporter(path, error);
}

void Fail(int err) {
  if (err != 0) SetPendingIOError(err);
}

void AppendTwoDigits(std::string& out, int v) {
  v = (v % 100 + 100) % 100;
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// "[hh:nn:ss.z] " with the locale's time separator; milliseconds without leading zeros.
std::string TimePrefix(const platform::sys::LocalTime& t, const std::string& sep) {
  return LogTimePrefix(t.hour, t.minute, t.second, t.millisecond, sep);
}

}  // namespace

std::string LogTimePrefix(int hour, int minute, int second, int millisecond,
                          const std::string& sep) {
  std::string p;
  p.reserve(20 + 2 * sep.size());
  p += '[';
  AppendTwoDigits(p, hour);
  p += sep;
  AppendTwoDigits(p, minute);
  p += sep;
  AppendTwoDigits(p, second);
  p += '.';
  p += std::to_string(millisecond);
  p += "] ";
  return p;
}

namespace {

// Splits file text into lines ended by CR LF, LF or CR; a last line without an end counts.
std::deque<std::string> SplitLines(std::string_view text, size_t keepLast) {
  std::deque<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) {
      lines.emplace_back(text.substr(i));
      break;
    }
    lines.emplace_back(text.substr(i, e - i));
    if (lines.size() > keepLast) lines.pop_front();
    i = e + 1;
    if (text[e] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  while (lines.size() > keepLast) lines.pop_front();
  return lines;
}

// The last lines of the log file, without its byte order mark. The file's end is read in growing
// pieces until it holds more than `count` lines or the whole file was read.
int ReadLastLines(const platform::sys::LogFile& file, size_t count,
                  std::deque<std::string>& lines) {
  std::string text;
  bool fromStart = true;
  for (size_t budget = kTailStart;; budget *= 2) {
    int err = file.ReadTail(budget, text, fromStart);
    if (err != 0) return err;
    if (fromStart || budget >= kTailMax) break;
    size_t breaks = 0;
    for (char c : text) breaks += c == '\n' || c == '\r';
    if (breaks > 2 * count + 2) break;  // enough even if every line ends with CR LF
  }
  std::string_view view(text);
  if (fromStart) {
    if (view.substr(0, 3) == kBom) view.remove_prefix(3);
  } else {
    // The piece starts inside a line: drop that partial line.
    size_t e = view.find_first_of("\r\n");
    view.remove_prefix(e == std::string_view::npos ? view.size() : e + 1);
    if (!view.empty() && view.front() == '\n') view.remove_prefix(1);
  }
  lines = SplitLines(view, count);
  return 0;
}

// The lines from `first` on, each ended by CR LF; when they hold more than `maxBytes`, the oldest
// of them are left out.
std::string JoinedLines(const std::deque<std::string>& lines, size_t first, uint64_t maxBytes) {
  uint64_t total = 0;
  size_t from = lines.size();
  while (from > first && total + lines[from - 1].size() + 2 <= maxBytes) {
    total += lines[from - 1].size() + 2;
    --from;
  }
  std::string out;
  out.reserve(static_cast<size_t>(total));
  for (size_t i = from; i < lines.size(); ++i) {
    out += lines[i];
    out += kEol;
  }
  return out;
}

// What a line's write needs of the state, copied under the lock.
struct FileTarget {
  std::string path;
  std::string timeSeparator;
  std::function<void(const std::string&)> replaceHook;
};

FileTarget TargetOf(const LogState& s) {
  return FileTarget{s.path, s.timeSeparator, s.replaceHook};
}

// Puts `content` in place of the log file, recording what failed.
void ReplaceFile(platform::sys::LogFile& file, const FileTarget& t, const std::string& content,
                 const std::string& current, Notes& notes) {
  platform::sys::ReplaceResult r = file.Replace(t.path, content, t.replaceHook);
  Fail(r.openError);
  ErrorRecord(notes, " on ReWrite " + t.path, current);
  Fail(r.writeError);
  ErrorRecord(notes, " on WriteLn", current);
}

// Rewrites the file for this run: the byte order mark, the carried-over tail of earlier runs, a
// line with one blank and the run header line. Called once per run, at its first line, under the
// lock and while no flush runs. Its lines for the copy go there at once, ahead of the line's own;
// a failure stays in `notes`.
[[gnu::noinline]] void PrepareFile(LogState& s, const std::string& current, Notes& notes) {
  ErrorRecord(notes, " on AssignFile: " + s.path, current);

  std::deque<std::string> old;
  int readErr = s.file.Attach(s.path);
  if (readErr == 0) readErr = ReadLastLines(s.file, kCarryLines, old);
  if (readErr != 0 && readErr != ENOENT) {
    Fail(readErr);
    ErrorRecord(notes, " on Reset " + s.path, current);
  }
  if (readErr != 0) old.clear();

  size_t first = 0;
  while (first < old.size() && old[first].compare(0, 8, "LOG-FILE") != 0) ++first;
  std::string content = kBom + JoinedLines(old, first, LogFileLimit() / 2);
  content += " \r\n";
  platform::sys::LocalTime now = platform::sys::NowLocal();
  content += s.header + " " + platform::sys::ShortDateText(now) + " " +
             platform::sys::LongTimeText(now) + kEol;
  ReplaceFile(s.file, TargetOf(s), content, current, notes);
  for (std::string& n : notes.lines) AppendToCopy(s, std::move(n));
  notes.lines.clear();

  s.timeSeparator = platform::sys::TimeSeparator();
  s.prepared = true;
  s.remembered.clear();
}

std::string TimePrefixNow(const std::string& separator) {
  if (!LogWithTime.load(std::memory_order_relaxed)) return {};
  return TimePrefix(platform::sys::NowLocal(), separator);
}

// The file has reached its limit: it is cut to its last lines, as a new run cuts it, followed by
// a line that says how much went. The lines kept take at most half the limit, so that a cut
// leaves room for many lines before the next.
[[gnu::noinline]] void CutFile(platform::sys::LogFile& file, const FileTarget& t, uint64_t limit,
                               const std::string& current, Notes& notes) {
  const uint64_t before = file.Size();
  std::deque<std::string> tail;
  int err = ReadLastLines(file, kCarryLines, tail);
  if (err != 0) {
    Fail(err);
    ErrorRecord(notes, " on Reset " + t.path, current);
    tail.clear();
  }
  const std::string kept = JoinedLines(tail, 0, limit / 2);
  const uint64_t removed = before > kept.size() + 3 ? before - kept.size() - 3 : 0;
  std::string note = TimePrefixNow(t.timeSeparator) + "SaveErr: log file cut at " +
                     std::to_string(before) + " bytes (limit " + std::to_string(limit) +
                     "): " + std::to_string(removed) + " bytes of older lines removed";
  ReplaceFile(file, t, kBom + kept + note + kEol, current, notes);
  notes.lines.push_back(std::move(note));
}

// The room left under the limit in the file now at the log's path; 0 or the error of Attach.
int RoomLeft(platform::sys::LogFile& file, const FileTarget& t, uint64_t limit, uint64_t& room) {
  const int err = file.Attach(t.path);
  room = limit > file.Size() ? limit - file.Size() : 0;
  return err;
}

// Writes one line to the file with one append, cutting the file first when the line would pass
// the limit; a line longer than all the room a cut leaves is written cut to that room. A file that
// is missing (deleted or renamed away during the run) is not created again: the line reaches
// only the copy, with its error record.
void WriteToFile(platform::sys::LogFile& file, const FileTarget& t, const AcceptedLine& line,
                 Notes& notes) {
  const uint64_t limit = LogFileLimit();
  uint64_t room = 0;
  int err = RoomLeft(file, t, limit, room);
  if (err == 0 && line.bytes.size() > room) {
    CutFile(file, t, limit, line.current, notes);
    err = RoomLeft(file, t, limit, room);
  }
  std::string_view piece(line.bytes);
  std::string shortened;
  if (err == 0 && piece.size() > room) {
    if (room < 2) {
      err = EFBIG;
    } else {
      shortened.assign(line.bytes, 0, static_cast<size_t>(room) - 2);
      shortened += kEol;
      piece = shortened;
    }
  }
  if (err == 0) err = file.Append(piece);
  if (err != 0) {
    Fail(err);
    ErrorRecord(notes, " on saving", line.current);
    return;
  }
  g_linesWritten.fetch_add(static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n')),
                           std::memory_order_relaxed);
  g_bytesWritten.fetch_add(piece.size(), std::memory_order_relaxed);
}

// The steps of one line that need the lock: preparation, the repeat test, the blank and empty
// rules, the time prefix and the in-memory copy. Returns false for a repeat, which writes
// nothing; else `out` holds what goes to the file.
bool AcceptLine(LogState& s, std::string line, AcceptedLine& out, Notes& notes) {
  if (!s.prepared) PrepareFile(s, line, notes);
  if (line == s.remembered) return false;  // a repeat of the previous line is written once

  bool hadBlank = !line.empty() && line.front() == ' ';
  if (hadBlank) line.erase(0, 1);
  bool empty = line.empty();
  s.remembered = line.substr(0, kMaxText);
  line.insert(0, TimePrefixNow(s.timeSeparator));
  if (hadBlank) out.bytes += " \r\n";
  if (!empty) {
    out.bytes += line;
    out.bytes += kEol;
  }
  out.current = s.remembered;
  AppendToCopy(s, std::move(line));
  return true;
}

}  // namespace

void InitLogFile(const std::string& path, const std::string& header) {
  try {
    LogState& s = State();
    // The previous run's lines reach its file first, none lands behind the new run's header: a
    // line's writer holds the file's turn until its line is written.
    std::lock_guard<std::mutex> turn(s.fileMu);
    std::lock_guard<std::mutex> lock(s.mu);
    HoldsLock holds;
    // The path is kept whole: cutting it would send the log to another file.
    s.path = path;
    s.header = Sanitized(header.substr(0, kMaxText));
    s.file.Close();
    ClearCopy(s);
    s.prepared = false;
    s.remembered.clear();
    s.failureTold = false;
  } catch (...) {
  }
}

namespace {

// How often a line checks for the file's turn, with a pause between checks, before it sleeps on
// the file's mutex (about 36 us where it was measured, a few lines' writes): a turn that frees
// meanwhile is taken without the cost of a sleep and a wake-up, which at many connection threads
// a core cost a fifth of the throughput (docs/performance.md). No yield: a waiter that has
// spun sleeps until the turn is free.
constexpr int kTurnChecks = 1000;

void TakeFileTurn(std::mutex& fileMu) {
  for (int i = 0; i < kTurnChecks; ++i) {
    if (fileMu.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  fileMu.lock();
}

// Writes one line; returns the first failure it met, in the system's words (empty when none).
std::string WriteLine(const std::string& line) {
  Notes notes;
  try {
    LogState& s = State();
    if (t_inSaveErr) {
      // Re-entered on the same thread, which may hold the lock: the line is not written; the
      // copy shows the marker once for a series of such lines.
      std::unique_lock<std::mutex> lock(s.mu, std::defer_lock);
      if (!t_holdsLock) lock.lock();
      if (!s.copy.empty() && s.copy.back().str != kBusyText) AppendToCopy(s, kBusyText);
      return {};
    }
    struct Busy {
      Busy() { t_inSaveErr = true; }
      ~Busy() { t_inSaveErr = false; }
    } busy;
    std::string text = Sanitized(line);
    TakeFileTurn(s.fileMu);
    const std::lock_guard<std::mutex> turn(s.fileMu, std::adopt_lock);
    AcceptedLine accepted;
    FileTarget target;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      HoldsLock holds;
      if (s.path.empty()) return {};  // before InitLogFile every line is dropped
      if (!AcceptLine(s, std::move(text), accepted, notes)) return std::move(notes.failure);
      target = TargetOf(s);
    }
    // The line is in the file (or its error record in the copy) when SaveErr returns.
    WriteToFile(s.file, target, accepted, notes);
    if (notes.lines.empty()) return std::move(notes.failure);
    std::lock_guard<std::mutex> lock(s.mu);
    HoldsLock holds;
    for (std::string& n : notes.lines) AppendToCopy(s, std::move(n));
  } catch (...) {
    // A failing log must not disturb the caller.
  }
  return std::move(notes.failure);
}

}  // namespace

void SaveErr(const std::string& line) {
  const std::string failure = WriteLine(line);
  try {
    if (!failure.empty()) TellWriteFailure(failure);
  } catch (...) {
    // A failing report must not disturb the caller either.
  }
}

void SetLogFileLimit(uint64_t bytes) {
  if (bytes == 0) bytes = kLogFileLimitDefault;
  g_fileLimit.store(std::max(bytes, kLogFileLimitMin), std::memory_order_relaxed);
}

uint64_t LogFileLimit() {
  return g_fileLimit.load(std::memory_order_relaxed);
}

uint64_t LogLinesWritten() {
  return g_linesWritten.load(std::memory_order_relaxed);
}

uint64_t LogBytesWritten() {
  return g_bytesWritten.load(std::memory_order_relaxed);
}

void SetLogWriteFailureReporter(
    std::function<void(const std::string& path, const std::string& error)> reporter) {
  try {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.failureReporter = std::move(reporter);
  } catch (...) {
  }
}

void SetLogReplaceHook(std::function<void(const std::string& tempPath)> hook) {
  try {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.replaceHook = std::move(hook);
  } catch (...) {
  }
}

void LogPendingIOError() {
  int err = TakePendingIOError();
  if (err == 0) return;
  SaveErr(std::to_string(platform::sys::NativeErrorCode(err)) + ": " +
          platform::sys::NativeErrorMessage(err));
}

void SetPendingIOError(int err) {
  t_pendingError = err;
}

int TakePendingIOError() {
  int err = t_pendingError;
  t_pendingError = 0;
  return err;
}

std::vector<std::string> LogNewestLines(size_t count) {
  try {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    HoldsLock holds;
    const size_t n = std::min(count, s.copy.size());
    std::vector<std::string> lines;
    lines.reserve(n);
    for (auto it = s.copy.end() - static_cast<std::ptrdiff_t>(n); it != s.copy.end(); ++it)
      lines.push_back(it->str);
    return lines;
  } catch (...) {
    return {};
  }
}

std::vector<std::string> LogLines() {
  try {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    HoldsLock holds;
    std::vector<std::string> lines;
    lines.reserve(s.copy.size());
    for (const auto& r : s.copy) lines.push_back(r.str);
    return lines;
  } catch (...) {
    return {};
  }
}
