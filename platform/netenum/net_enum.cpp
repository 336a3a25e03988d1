#include "platform/netenum/net_enum.h"

namespace platform::netenum {

namespace {

// Walks UTF-8 text code point by code point; `units` gets each point's UTF-16 length. An
// invalid or truncated sequence counts as one point of one unit per byte.
template <typename F>
void ForEachCodePoint(const std::string& s, F units) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    }
    if (c >= 0xF5 || (c >= 0x80 && c < 0xC2)) len = 1;
    bool ok = len == 1 || i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (!ok) len = 1;
    units(len == 4 ? 2u : 1u);
    i += len;
  }
}

}  // namespace

size_t Utf16Length(const std::string& utf8) {
  size_t n = 0;
  ForEachCodePoint(utf8, [&](unsigned u) { n += u; });
  return n;
}

size_t CharLength(const std::string& utf8) {
  size_t n = 0;
  ForEachCodePoint(utf8, [&](unsigned) { ++n; });
  return n;
}

size_t EntrySize(const Entry& e) {
  return kEntryRecordBytes + (Utf16Length(e.remoteName) + 1) * 2 +
         (Utf16Length(e.provider) + 1) * 2 + (Utf16Length(e.comment) + 1) * 2;
}

bool WalkSkips(const Entry& e) {
  return e.usage == kUsageConnectable || e.usage == (kUsageConnectable | kUsageNoLocalDevice);
}

std::string WalkLogLine(int depth, const std::string& name) {
  return "[" + std::to_string(depth) + "] " + name + " (" + std::to_string(CharLength(name)) + ")";
}

}  // namespace platform::netenum
