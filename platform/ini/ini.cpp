/*
 * Reads and edits INI text as a list of raw lines. For reading, Profile::Load takes the file's
 * text once, and each lookup cuts that text into lines again and searches for the section, then
 * the key. For writing, WriteString reads the file afresh under a process-wide lock, changes or
 * inserts one line, joins the lines and hands the result to Replace, or to CreateNew when the file
 * was missing. Failures travel as errno values from the file calls up to the caller.
 */
#include "platform/ini/ini.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ini/ini_file_io.h"
#include "platform/sys/sys.h"

namespace platform::ini {

namespace {

using detail::CreateNew;
using detail::ReadFile;
using detail::Replace;

// One writer at a time within the process, so two writes never lose each other's key.
std::mutex writeMutex;

// The file's text: nullopt with errno set as Profile::Error describes.
std::optional<std::string> ReadText(const std::string& path) {
  std::optional<std::string> data = ReadFile(path);
  if (data && (data->starts_with("\xFF\xFE") || data->starts_with("\xFE\xFF"))) {
    errno = EILSEQ;
    return std::nullopt;
  }
  return data;
}

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A file cut into lines, each with its own line end (the last may have none).
struct Lines {
  // Joined in order these give back the file byte for byte, which is how a write leaves the other
  // lines alone. No line cut from a file is empty: each holds at least its line end or one
  // character.
  std::vector<std::string> raw;

  explicit Lines(const std::string& data) {
    size_t pos = 0;
    while (pos < data.size()) {
      const size_t nl = data.find('\n', pos);
      const size_t end = nl == std::string::npos ? data.size() : nl + 1;
      raw.push_back(data.substr(pos, end - pos));
      pos = end;
    }
  }

  // The line without its line end, blanks around it, or a byte-order mark at the file's start.
  std::string_view Content(size_t i) const {
    // The result is a view into raw, so it and the names, keys and values cut from it must not be
    // used after that line changes or raw grows.
    std::string_view s = raw[i];
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    // Without this a file saved with a UTF-8 mark would hide a section on its first line, since
    // the line would not begin with '['.
    if (i == 0 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return Trim(s);
  }

  // The section named by line i, if it is a section line.
  std::optional<std::string_view> SectionName(size_t i) const {
    std::string_view s = Content(i);
    if (s.empty() || s.front() != '[') return std::nullopt;
    s.remove_prefix(1);
    // Text after the first ']' is ignored, and a missing ']' is tolerated: "[main] x" and "[main"
    // both name main.
    const size_t close = s.find(']');
    if (close != std::string_view::npos) s = s.substr(0, close);
    return Trim(s);
  }

  // The key of line i and its value, if it is a key line.
  bool KeyValue(size_t i, std::string_view& key, std::string_view& value) const {
    std::string_view s = Content(i);
    if (s.empty() || s.front() == ';' || s.front() == '[') return false;
    // The first '=' divides the line, so "a=b=c" is key a with value "b=c". A line without '=' is
    // no key line.
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(s.substr(0, eq));
    value = Trim(s.substr(eq + 1));
    return true;
  }

  // [first, end) of the first section of that name: its lines after the section line.
  bool FindSection(std::string_view section, size_t& first, size_t& end) const {
    for (size_t i = 0; i < raw.size(); ++i) {
      auto name = SectionName(i);
      if (!name || !EqualNoCase(*name, section)) continue;
      // Always at least 1, as the section line itself comes before it; WriteString relies on this
      // when it looks at the line before its insertion point.
      first = i + 1;
      // The range ends at the next section line of whatever name, or at the end of the file. It is
      // empty (first == end) for a section without lines.
      end = first;
      while (end < raw.size() && !SectionName(end)) ++end;
      return true;
    }
    return false;
  }

  std::optional<size_t> FindKey(size_t first, size_t end, std::string_view key) const {
    for (size_t i = first; i < end; ++i) {
      std::string_view k, v;
      if (KeyValue(i, k, v) && EqualNoCase(k, key)) return i;
    }
    return std::nullopt;
  }

  // The line end the file uses: that of its first line, LF for a file without one.
  std::string LineEnd() const {
    for (const std::string& l : raw) {
      if (l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0) return "\r\n";
      if (!l.empty() && l.back() == '\n') return "\n";
    }
    return "\n";
  }
};

std::optional<std::string> Lookup(const std::string& data, const std::string& section,
                                  const std::string& key) {
  Lines lines(data);
  size_t first = 0, end = 0;
  if (!lines.FindSection(Trim(section), first, end)) return std::nullopt;
  std::optional<size_t> at = lines.FindKey(first, end, Trim(key));
  if (!at) return std::nullopt;
  std::string_view k, v;
  lines.KeyValue(*at, k, v);
  // The length check keeps a lone quote character as it is. One pair is removed at most, and
  // blanks inside it stay: "' a '" gives " a ".
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return std::string(v);
}

std::optional<int32_t> ParseInteger(std::string_view s) {
  // A bare "0x" is too short for this branch and fails below as a decimal, at its 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    // Eight hexadecimal digits fill 32 bits exactly, so the sum below cannot overflow.
    if (s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    // The bit pattern is kept, not the magnitude: "0xFFFFFFFF" gives -1.
    return static_cast<int32_t>(v);
  }
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Ten digits are enough for every 32-bit value and keep v far from the limits of int64_t.
  // Leading zeros count towards the ten, so eleven digits are refused even when their value is
  // small.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  // Checked after the sign is applied, so "-2147483648" is accepted while "2147483648" is not.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Returns false so that a caller can report and leave in one statement.
bool Fail(int err, int* error) {
  if (error) *error = err;
  errno = err;
  return false;
}

// Checks the trimmed name, the form that is written. A section name may hold '=', and a key may
// hold ']', since neither would change how its line is read back.
bool ValidName(std::string_view s, bool isSection) {
  s = Trim(s);
  if (s.empty()) return false;
  if (s.find_first_of("\r\n") != std::string_view::npos) return false;
  if (isSection) return s.find(']') == std::string_view::npos;
  return s.find('=') == std::string_view::npos && s.front() != '[' && s.front() != ';';
}

}  // namespace

Profile Profile::Load(const std::string& path) {
  Profile p;
  // ReadText tells a missing file from an unreadable one through errno, so the caller's value is
  // put aside here and restored once that has been examined.
  const int savedErrno = errno;
  std::optional<std::string> data = ReadText(path);
  if (data) {
    p.data_ = std::move(*data);
    p.exists_ = true;
  } else if (errno != ENOENT) {
    // The file is there but unread: data_ stays empty, so each lookup yields its default.
    p.error_ = errno;
    p.exists_ = true;
  }
  errno = savedErrno;  // a file that cannot be read is no error of the caller's
  return p;
}

std::string Profile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  std::optional<std::string> v = Lookup(data_, section, key);
  return v ? *v : def;
}

int32_t Profile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
  std::optional<std::string> v = Lookup(data_, section, key);
  if (!v) return def;
  std::optional<int32_t> n = ParseInteger(*v);
  return n ? *n : def;
}

std::string ErrorText(int err) {
  switch (err) {
    case EINVAL:
      return "not a regular file";
    case EISDIR:
      return "a folder, not a file";
    case EFBIG:
      // The shift by 20 turns bytes into MiB: 16 * 1024 * 1024 >> 20 is 16.
      return "larger than " + std::to_string(detail::kMaxFileSize >> 20) + " MiB";
    case EILSEQ:
      return "UTF-16 text; save it as UTF-8 or ANSI";
    default:
      return sys::NativeErrorText(err);
  }
}

std::string ReadString(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& def) {
  return Profile::Load(path).ReadString(section, key, def);
}

int32_t ReadInteger(const std::string& path, const std::string& section, const std::string& key,
                    int32_t def) {
  return Profile::Load(path).ReadInteger(section, key, def);
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, int* error) {
  if (error) *error = 0;
  if (path.empty() || !ValidName(section, true) || !ValidName(key, false) ||
      value.find_first_of("\r\n") != std::string::npos)
    return Fail(EINVAL, error);
  const std::string_view sec = Trim(section), k = Trim(key);

  // Held from the read to the write. Locking the write alone would let two callers start from the
  // same text, and the later one would drop the earlier one's key.
  std::lock_guard<std::mutex> lock(writeMutex);
  // A second round only when another process created the file between the read and the write.
  for (int round = 0;; ++round) {
    std::optional<std::string> data = ReadText(path);
    const bool exists = data.has_value();
    // Only a missing file may be treated as empty; going on after another error would replace
    // existing content with this single key.
    if (!exists && errno != ENOENT) return Fail(errno, error);

    Lines lines(exists ? *data : std::string());
    const std::string nl = lines.LineEnd();
    const std::string keyLine = std::string(k) + "=" + value;
    size_t first = 0, end = 0;
    if (lines.FindSection(sec, first, end)) {
      if (std::optional<size_t> at = lines.FindKey(first, end, k)) {
        std::string& l = lines.raw[*at];
        size_t ending = 0;
        if (l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0)
          ending = 2;
        else if (!l.empty() && l.back() == '\n')
          ending = 1;
        // The whole line is rebuilt in the caller's spelling: " Size = 5\r\n" set to 7 under the
        // key "size" becomes "size=7\r\n". Only the old line end is kept, and a last line without
        // one stays without.
        l = keyLine + l.substr(l.size() - ending);
      } else {
        // After the section's last line that is not blank.
        size_t after = first;
        // Blank lines that separate this section from the next stay below the new key. In a
        // section with no other content the key goes directly under the section line.
        for (size_t i = first; i < end; ++i)
          if (!lines.Content(i).empty()) after = i + 1;
        std::string& prev = lines.raw[after - 1];
        // Must come before the insert: a last line without a line end would run into the new key,
        // and the insert may leave prev dangling.
        if (prev.empty() || prev.back() != '\n') prev += nl;
        lines.raw.insert(lines.raw.begin() + static_cast<ptrdiff_t>(after), keyLine + nl);
      }
    } else {
      // The inner back() relies on no raw line being empty. An empty file skips this and starts
      // directly with the section line.
      if (!lines.raw.empty() && lines.raw.back().back() != '\n') lines.raw.back() += nl;
      lines.raw.push_back("[" + std::string(sec) + "]" + nl);
      lines.raw.push_back(keyLine + nl);
    }
    std::string out;
    for (const std::string& l : lines.raw) out += l;

    const int err = exists ? Replace(path, out) : CreateNew(path, out);
    // Going round again reads the other process's file and adds the key to it through Replace, so
    // its content is kept. A second EEXIST is reported as a failure.
    if (err == EEXIST && !exists && round == 0) continue;
    if (err) return Fail(err, error);
    return true;
  }
}

bool WriteInteger(const std::string& path, const std::string& section, const std::string& key,
                  int32_t value, int* error) {
  return WriteString(path, section, key, std::to_string(value), error);
}

}  // namespace platform::ini
