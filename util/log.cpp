#include "util/log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sys/file_io.h"
#include "platform/sys/local_time.h"
#include "platform/sys/sys.h"

std::atomic<bool> LogWithTime{false};

namespace {

std::atomic<uint64_t> linesWritten{0};
std::atomic<uint64_t> bytesWritten{0};

// The in-memory copy keeps the newest lines up to this many (error records included); older ones
// are released, so a run of months does not grow without end.
constexpr size_t kMaxCopyLines = kLogCopyLimit;
// Run header and remembered text are single-byte texts of at most this many characters.
constexpr size_t kMaxText = 255;
// Lines carried over from earlier runs.
constexpr size_t kCarryLines = 100;
// How much of the old file's end is read to find the lines to carry over; doubled while it holds
// too few lines, up to the maximum.
constexpr size_t kTailStart = 1u << 20;
constexpr size_t kTailMax = 64u << 20;

constexpr char kBusyText[] = "-----Already on SaveErr";
constexpr char kBom[] = "\xEF\xBB\xBF";

struct LogState {
  // Guards the state and the in-memory copy; a line from another thread waits for its turn and
  // is never dropped.
  std::mutex mu;
  std::atomic<int> appending{0};  // accepted lines whose append is in progress
  std::string path;
  std::string header;
  bool prepared = false;
  std::string remembered;
  std::string timeSeparator = ":";
  std::deque<TStringa> copy;  // oldest first
};

// The lock is held for a fraction of a microsecond per line; a writer that finds it taken spins
// briefly before it sleeps, which spares the many wake-ups of a busy server.
class SpinThenBlock {
 public:
  explicit SpinThenBlock(std::mutex& mu) : mu_(mu) {
    for (int i = 0; i < 200; ++i) {
      if (mu_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    mu_.lock();
  }
  ~SpinThenBlock() {
    mu_.unlock();
  }
  SpinThenBlock(const SpinThenBlock&) = delete;
  SpinThenBlock& operator=(const SpinThenBlock&) = delete;

 private:
  std::mutex& mu_;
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
thread_local int t_pendingError = 0;

// Control characters other than TAB would let a text break or forge a line.
std::string Sanitized(std::string text) {
  for (auto& c : text) {
    if (static_cast<unsigned char>(c) < 32 && c != '\t') c = '?';
  }
  return text;
}

void AppendToCopy(LogState& s, std::string line) {
  s.copy.push_back(TStringa{std::move(line), 0});
  while (s.copy.size() > kMaxCopyLines) s.copy.pop_front();
}

// When the calling thread has a pending file error, records it in the in-memory copy (never in
// the file) and clears it. `step` begins with its own blank.
void ErrorRecord(LogState& s, const std::string& step, const std::string& current) {
  int err = TakePendingIOError();
  if (err == 0) return;
  AppendToCopy(s, Sanitized("SaveErr: IOR=" + std::to_string(err) + " SysErrorMessage=" +
                            platform::sys::SysErrorMessage(err) + step + " with " + current));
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

// The last lines of the old log, without its byte order mark. The file's end is read in growing
// pieces until it holds more than `count` lines or the whole file was read.
int ReadLastLines(const std::string& path, size_t count, std::deque<std::string>& lines) {
  std::string text;
  bool fromStart = true;
  for (size_t budget = kTailStart;; budget *= 2) {
    int err = platform::sys::ReadFileTail(path, budget, text, fromStart);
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

// Rewrites the file for this run: the byte order mark, the carried-over tail of earlier runs, a
// line with one blank and the run header line. Called once per run, at its first line.
void PrepareFile(LogState& s, const std::string& current) {
  ErrorRecord(s, " on AssignFile: " + s.path, current);

  std::deque<std::string> old;
  int readErr = ReadLastLines(s.path, kCarryLines, old);
  if (readErr != 0 && readErr != ENOENT) {
    Fail(readErr);
    ErrorRecord(s, " on Reset " + s.path, current);
    old.clear();
  }
  if (readErr == ENOENT) old.clear();

  std::string content = kBom;
  size_t first = 0;
  while (first < old.size() && old[first].compare(0, 8, "LOG-FILE") != 0) ++first;
  for (size_t i = first; i < old.size(); ++i) {
    content += old[i];
    content += "\r\n";
  }
  content += " \r\n";
  platform::sys::LocalTime now = platform::sys::NowLocal();
  content += s.header + " " + platform::sys::ShortDateText(now) + " " +
             platform::sys::LongTimeText(now) + "\r\n";

  platform::sys::RewriteResult r = platform::sys::RewriteFile(s.path, content);
  Fail(r.openError);
  ErrorRecord(s, " on ReWrite " + s.path, current);
  Fail(r.writeError);
  ErrorRecord(s, " on WriteLn", current);
  Fail(r.closeError);
  ErrorRecord(s, " on CloseFile", current);

  s.timeSeparator = platform::sys::TimeSeparator();
  s.prepared = true;
  s.remembered.clear();
}

// The steps of one line that need the lock: preparation, the repeat test, the blank and empty
// rules, the time prefix and the in-memory copy. Returns false for a repeat, which writes
// nothing; otherwise `bytes` holds what the file receives.
bool AcceptLine(LogState& s, std::string line, std::string& bytes, std::string& current) {
  if (!s.prepared) PrepareFile(s, line);
  if (line == s.remembered) return false;  // a repeat of the previous line is written once

  bool hadBlank = !line.empty() && line.front() == ' ';
  if (hadBlank) line.erase(0, 1);
  bool empty = line.empty();
  s.remembered = line.substr(0, kMaxText);
  if (LogWithTime.load(std::memory_order_relaxed)) {
    line.insert(0, TimePrefix(platform::sys::NowLocal(), s.timeSeparator));
  }
  bytes.reserve(line.size() + 5);
  if (hadBlank) bytes += " \r\n";
  if (!empty) {
    bytes += line;
    bytes += "\r\n";
  }
  current = s.remembered;
  AppendToCopy(s, std::move(line));
  return true;
}

}  // namespace

void InitLogFile(const std::string& path, const std::string& header) {
  try {
    LogState& s = State();
    std::unique_lock<std::mutex> lock(s.mu);
    // Appends of the previous run finish first, so none lands behind the new run's header. An
    // append is one system call; the wait is bounded all the same.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.appending.load(std::memory_order_acquire) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    // The path is kept whole: cutting it would send the log to another file.
    s.path = path;
    s.header = Sanitized(header.substr(0, kMaxText));
    s.copy.clear();
    s.prepared = false;
    s.remembered.clear();
  } catch (...) {
  }
}

void SaveErr(const std::string& line) {
  try {
    LogState& s = State();
    if (t_inSaveErr) {
      // Re-entered on the same thread, which may hold the lock: the line is not written; the
      // copy shows the marker once for a series of such lines.
      std::unique_lock<std::mutex> lock(s.mu, std::defer_lock);
      if (!t_holdsLock) lock.lock();
      if (!s.copy.empty() && s.copy.back().str != kBusyText) AppendToCopy(s, kBusyText);
      return;
    }
    struct Busy {
      Busy() { t_inSaveErr = true; }
      ~Busy() { t_inSaveErr = false; }
    } busy;
    std::string text = Sanitized(line);
    std::string bytes, current, path;
    {
      SpinThenBlock lock(s.mu);
      HoldsLock holds;
      if (s.path.empty()) return;  // before InitLogFile every line is dropped
      if (!AcceptLine(s, std::move(text), bytes, current)) return;
      path = s.path;
      s.appending.fetch_add(1, std::memory_order_relaxed);
    }
    // The append itself runs outside the lock: one open-write-close of a single write with
    // O_APPEND, which the kernel applies whole, so concurrent lines never mix and none is lost,
    // while writers do not queue behind each other's system calls. Lines accepted at the same
    // moment on different threads may therefore reach the file in either order. A missing file
    // is not created: a log deleted during the run stays deleted.
    struct Appended {
      LogState& s;
      ~Appended() { s.appending.fetch_sub(1, std::memory_order_release); }
    } appended{s};
    int err = platform::sys::AppendToExistingFile(path, bytes);
    if (err == 0) {
      linesWritten.fetch_add(1, std::memory_order_relaxed);
      bytesWritten.fetch_add(bytes.size(), std::memory_order_relaxed);
    }
    if (err != 0) {
      std::lock_guard<std::mutex> lock(s.mu);
      HoldsLock holds;
      Fail(err);
      ErrorRecord(s, " on saving", current);
    }
  } catch (...) {
    // A failing log must not disturb the caller.
  }
}

void LogPendingIOError() {
  int err = TakePendingIOError();
  if (err == 0) return;
  SaveErr(std::to_string(err) + ": " + platform::sys::SysErrorMessage(err));
}

void SetPendingIOError(int err) {
  t_pendingError = err;
}

int TakePendingIOError() {
  int err = t_pendingError;
  t_pendingError = 0;
  return err;
}

uint64_t LogLinesWritten() {
  return linesWritten.load(std::memory_order_relaxed);
}

uint64_t LogBytesWritten() {
  return bytesWritten.load(std::memory_order_relaxed);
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
