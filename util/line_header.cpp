#include "util/line_header.h"

#include <chrono>
#include <thread>

std::string HeaderCode(std::string_view lead6) {
  // A leading part shorter than six characters is mixed over the characters it has; only the
  // first six of a longer one count.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < lead6.size() && i < 6; ++i) {
    h = (h ^ static_cast<unsigned char>(lead6[i])) * 16777619u;
  }
  uint32_t code = h % 1000000u;
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + code % 10);
    code /= 10;
  }
  return out;
}

namespace {

// The six lead digits draw from 9^6 values.
constexpr uint64_t kLeadValues = 531441;

// Each thread draws from its own generator (splitmix64: eight bytes of state), seeded at its
// first header from the high-resolution clock and the thread's identity, so that headers made at
// the same moment on different threads never share state and rarely share digits. A generator
// the size of a word keeps the thread's storage small: every connection thread has one.
uint64_t NextRandom() {
  thread_local uint64_t state = 0;
  if (state == 0) {
    const auto ticks =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto tid =
        static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    state = (ticks ^ (tid * 0x9E3779B97F4A7C15ull)) | 1;
  }
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::string MakeLineHeader() {
  // One draw gives all six digits; 2^64 is so much larger than 9^6 that the remainder's bias is
  // below one part in 10^13.
  uint64_t value = NextRandom() % kLeadValues;
  std::string lead(6, '0');
  for (auto& c : lead) {
    c = static_cast<char>('0' + value % 9);
    value /= 9;
  }
  return lead + HeaderCode(lead);
}

bool CheckLineHeader(std::string& line) {
  if (line.size() < 12) return false;
  bool ok = line.compare(6, 6, HeaderCode(std::string_view(line).substr(0, 6))) == 0;
  line.erase(0, 12);
  return ok;
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The digits of a number text: the integer part modulo 2^32 and what the fraction needs for
// rounding.
struct ScannedNumber {
  uint32_t whole = 0;
  bool anyDigit = false;
  bool fracFirstSeen = false;
  int fracFirst = 0;             // first fractional digit
  bool fracRestNonZero = false;  // any non-zero fractional digit after the first
  size_t end = 0;                // one past the last character of the number
};

// Reads digits with at most one '.' from `text[from]` on.
ScannedNumber ScanNumber(std::string_view text, size_t from) {
  ScannedNumber n;
  bool seenPoint = false;
  for (n.end = from; n.end < text.size(); ++n.end) {
    char c = text[n.end];
    if (c == '.') {
      if (seenPoint) break;
      seenPoint = true;
      continue;
    }
    if (!IsDigit(c)) break;
    n.anyDigit = true;
    int d = c - '0';
    if (!seenPoint) {
      n.whole = n.whole * 10u + static_cast<uint32_t>(d);
    } else if (!n.fracFirstSeen) {
      n.fracFirstSeen = true;
      n.fracFirst = d;
    } else if (d != 0) {
      n.fracRestNonZero = true;
    }
  }
  return n;
}

// True when the fraction rounds the integer part up, half to even. A trailing "." reads as
// ".0": no fractional digit means no rounding.
bool RoundsUp(const ScannedNumber& n) {
  if (!n.fracFirstSeen) return false;
  if (n.fracFirst > 5 || (n.fracFirst == 5 && n.fracRestNonZero)) return true;
  return n.fracFirst == 5 && (n.whole & 1u) != 0;  // exactly halfway: to the even neighbour
}

}  // namespace

// The number is converted exactly, without floating point: the integer part is accumulated
// modulo 2^32 and the fraction decides the rounding (half to even) digit by digit. The result is
// the low 32 bits of the exact rounded integer. For values within the signed 64-bit range this
// is the low 32 bits of the 64-bit integer; beyond that range the same rule simply continues
// (the value wraps modulo 2^32), so no number text is ever rejected for its size.
bool ReadKeyedInteger(std::string_view tag, std::string_view text, int32_t& value,
                      KeyedSpan* span) {
  if (tag.empty()) return false;
  size_t pos = text.find(tag);
  if (pos == std::string_view::npos) return false;
  size_t start = pos + tag.size();
  if (start >= text.size()) return false;
  char first = text[start];
  if (!(first == '+' || first == '-' || first == '.' || IsDigit(first))) return false;
  if (pos > 0 && IsAsciiLetter(text[pos - 1])) return false;

  const bool negative = first == '-';
  const ScannedNumber n = ScanNumber(text, first == '+' || first == '-' ? start + 1 : start);
  if (!n.anyDigit) return false;
  uint32_t whole = n.whole;
  if (RoundsUp(n)) whole += 1u;
  if (negative) whole = 0u - whole;
  value = static_cast<int32_t>(whole);
  const size_t end = n.end;
  if (span) {
    span->pos = pos;
    span->len = end - pos;
  }
  return true;
}
