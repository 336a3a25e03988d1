#include "util/numbers.h"

#include <cmath>
#include <cstdint>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Skips blanks and an optional sign, then recognises a hexadecimal prefix. Returns the index of
// the first digit.
size_t ReadPrefix(std::string_view text, bool& negative, bool& hex) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  return i;
}

}  // namespace

std::optional<uint32_t> StrictInt32(std::string_view text) {
  bool negative = false;
  bool hex = false;
  size_t i = ReadPrefix(text, negative, hex);
  if (i >= text.size()) return std::nullopt;
  uint64_t magnitude = 0;
  if (hex) {
    for (; i < text.size(); ++i) {
      int d = HexValue(text[i]);
      if (d < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    }
  } else {
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return std::nullopt;
      magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
      if (magnitude > limit) return std::nullopt;
    }
  }
  auto bits = static_cast<uint32_t>(magnitude);
  return negative ? 0u - bits : bits;
}

// A digit that would take the value out of range does not fit either: reading stops before it,
// and the value read so far is kept (decimal within the signed 32-bit range, hexadecimal within
// 32 bits).
int32_t LenientInt32(std::string_view text) {
  bool negative = false;
  bool hex = false;
  size_t i = ReadPrefix(text, negative, hex);
  uint64_t magnitude = 0;
  if (hex) {
    for (; i < text.size(); ++i) {
      int d = HexValue(text[i]);
      if (d < 0) break;
      uint64_t next = magnitude * 16 + static_cast<uint64_t>(d);
      if (next > 0xFFFFFFFFull) break;
      magnitude = next;
    }
  } else {
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') break;
      uint64_t next = magnitude * 10 + static_cast<uint64_t>(c - '0');
      if (next > limit) break;
      magnitude = next;
    }
  }
  auto bits = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

// Computed without the floating-point rounding mode, so a caller that changed it cannot change
// the result. Values beyond the signed 64-bit range saturate; NaN gives 0.
int64_t RoundHalfEven(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  double r = std::floor(x);
  double diff = x - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return static_cast<int64_t>(r);
}
