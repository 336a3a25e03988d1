// StrictInt32 and LenientInt32 on arbitrary texts: the strict syntax checked against a plain
// reference reading, and the lenient reading checked to agree with the strict one wherever the
// whole text is a valid integer, and to stop at the first character that does not fit.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "util/numbers.h"

namespace {

using fuzz::Require;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The strict syntax, read again the simple way: blanks, sign, prefix, then digits alone, with
// the range checked on an arbitrary-length magnitude (digits after leading zeros).
std::optional<uint32_t> Reference(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  std::string digits = s.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (hex ? Hex(c) < 0 : (c < '0' || c > '9')) return std::nullopt;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  const unsigned long long m = std::stoull(digits, nullptr, hex ? 16 : 10);
  if (hex ? m > 0xFFFFFFFFull : m > (neg ? 2147483648ull : 2147483647ull)) return std::nullopt;
  const auto bits = static_cast<uint32_t>(m);
  return neg ? 0u - bits : bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<uint32_t> strict = StrictInt32(text);
  Require(strict == Reference(text));
  const int32_t lenient = LenientInt32(text);
  if (strict) Require(static_cast<uint32_t>(lenient) == *strict);
  // A character that fits no number changes nothing of what was read before it.
  Require(LenientInt32(text + "g") == lenient);
  if (text.find_first_not_of(' ') != std::string::npos)
    Require(LenientInt32(text + " 7") == lenient);
  return 0;
}
