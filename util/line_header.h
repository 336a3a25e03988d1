#pragma once
// The twelve-character line header of both wire protocols, and the keyed-value reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Six decimal digits of the family's fixed mixing function over the six leading characters:
// h = 2166136261; for each byte b: h = (h ^ b) * 16777619 (mod 2^32); code = h % 1000000.
std::string HeaderCode(std::string_view lead6);
// A fresh header: six pseudo-random digits 0..8 followed by their HeaderCode.
std::string MakeLineHeader();
// True when `line` begins with a valid header. A line of 12 or more characters loses its first
// twelve characters whether or not they matched; a shorter one is left whole.
bool CheckLineHeader(std::string& line);

struct KeyedSpan {
  size_t pos = 0;  // index of the tag's first character
  size_t len = 0;  // length of tag plus number
};
// Reads the number that follows the first occurrence of `tag` in `text`. On found, stores the
// value (rounded half to even, low 32 bits of the 64-bit integer) and the span; otherwise
// leaves `value` and `span` untouched.
bool ReadKeyedInteger(std::string_view tag, std::string_view text, int32_t& value,
                      KeyedSpan* span = nullptr);
