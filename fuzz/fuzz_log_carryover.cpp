// The log's carry-over of an arbitrary old file: the input (repeated, when its first byte asks
// for it, so that the file outgrows the part of its end that is read first) becomes the old log
// file in a private temporary folder; then InitLogFile and two SaveErr calls. Checked against a
// reading written from the log format: the file begins with the byte order mark, then holds the
// last 100 old lines from the first of them that begins with "LOG-FILE" on (none when none
// does), a line with one blank, the run header line and the two new lines, each ended by CR LF.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "util/log.h"

namespace {

using fuzz::Require;

std::string& FolderPath() {
  static std::string dir;
  return dir;
}

// The folder goes when the fuzzer exits (its time is up, or all inputs were replayed).
void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(FolderPath(), ec);
}

const std::string& Folder() {
  std::string& dir = FolderPath();
  if (dir.empty()) {
    char tmpl[] = "/tmp/korvath-fuzz-log.XXXXXX";
    const char* d = mkdtemp(tmpl);
    Require(d != nullptr);
    dir = d;
    std::atexit(RemoveFolder);
  }
  return dir;
}

// Old lines as a text reader sees them: ended by CR LF, LF or CR; the last one may lack an end.
std::deque<std::string> OldLines(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::deque<std::string> lines;
  std::string cur;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
      open = true;
    }
  }
  if (open) lines.push_back(cur);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string piece(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t reps = data[0] < 0xF0 ? 1 : (static_cast<size_t>(data[0] - 0xEF) * 400);
  if (piece.empty()) reps = 1;
  while (reps > 1 && piece.size() * reps > (3u << 20)) reps /= 2;
  std::string old;
  old.reserve(piece.size() * reps);
  for (size_t i = 0; i < reps; ++i) old += piece;

  const std::string path = Folder() + "/Korvath.TXT";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << old;
  }
  LogWithTime = false;
  InitLogFile(path, "LOG-FILE Fuzz");
  SaveErr("first line of the run");
  SaveErr("second line of the run");

  std::deque<std::string> lines = OldLines(old);
  while (lines.size() > 100) lines.pop_front();
  while (!lines.empty() && lines.front().compare(0, 8, "LOG-FILE") != 0) lines.pop_front();
  std::string expectHead = "\xEF\xBB\xBF";
  for (const std::string& l : lines) expectHead += l + "\r\n";
  expectHead += " \r\nLOG-FILE Fuzz ";
  const std::string expectTail = "\r\nfirst line of the run\r\nsecond line of the run\r\n";

  const std::string now = ReadAll(path);
  Require(now.compare(0, expectHead.size(), expectHead) == 0);
  Require(now.size() >= expectHead.size() + expectTail.size());
  Require(now.compare(now.size() - expectTail.size(), expectTail.size(), expectTail) == 0);
  // Between them only the run header's date and time: one line, no line break inside.
  const std::string stamp =
      now.substr(expectHead.size(), now.size() - expectHead.size() - expectTail.size());
  Require(stamp.find_first_of("\r\n") == std::string::npos);

  const std::vector<std::string> copy = LogLines();
  Require(copy.size() == 2 && copy[0] == "first line of the run" &&
          copy[1] == "second line of the run");
  return 0;
}
