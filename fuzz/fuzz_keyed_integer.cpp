// ReadKeyedInteger on arbitrary texts and tags. The first byte picks the tag (one of the
// protocol's tag letters, or one or two bytes of the input itself); the rest is the text.
// Checked: a miss leaves the value and span untouched; a hit is the first occurrence of the
// tag, not behind a letter, its span lies inside the text, and its value agrees with a decimal
// reading rounded half to even wherever a double can hold the number exactly enough.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "util/line_header.h"
#include "util/numbers.h"

namespace {

using fuzz::Require;

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* tags[] = {"H", "S", "M", "U", "h", "."};
  std::string tag;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint8_t pick = data[0];
  if (pick < 200) {
    tag = tags[pick % 6];
  } else if (!text.empty()) {
    tag = text.substr(0, pick % 2 + 1);  // a tag of the text's own first bytes
    text.erase(0, tag.size());
  } else {
    return 0;
  }

  const int32_t sentinel = 0x5A5A5A5A;
  int32_t value = sentinel;
  KeyedSpan span{777, 888};
  const bool found = ReadKeyedInteger(tag, text, value, &span);
  const size_t first = text.find(tag);
  if (!found) {
    Require(value == sentinel && span.pos == 777 && span.len == 888);
    // When the first occurrence qualifies by its neighbours and carries a digit, it must be
    // found: a plain digit right after the tag is always a number.
    if (first != std::string::npos && first + tag.size() < text.size()) {
      const char next = text[first + tag.size()];
      Require(!(IsDigit(next) && (first == 0 || !IsLetter(text[first - 1]))));
    }
    return 0;
  }
  Require(first != std::string::npos && span.pos == first);
  Require(span.len > tag.size() && span.pos + span.len <= text.size());
  Require(first == 0 || !IsLetter(text[first - 1]));

  const std::string number = text.substr(span.pos + tag.size(), span.len - tag.size());
  size_t digits = 0, points = 0;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      Require(i == 0 && (c == '+' || c == '-'));
    }
  }
  Require(digits > 0 && points <= 1);
  // The span takes every digit and the first point that follows it.
  const size_t end = span.pos + span.len;
  if (end < text.size()) Require(!IsDigit(text[end]) && !(text[end] == '.' && points == 0));

  if (digits <= 15) {
    const double d = std::strtod(number.c_str(), nullptr);
    const auto expect = static_cast<int32_t>(static_cast<uint32_t>(RoundHalfEven(d)));
    Require(value == expect);
  }
  return 0;
}
