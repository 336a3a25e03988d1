#pragma once
// What every fuzz target shares: the property check that stops the run, the header check of a
// reply, and the expansion of a fuzz input into protocol lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/line_header.h"

namespace fuzz {

// A broken property ends the run as a crash, so that libFuzzer keeps the input.
inline void Require(bool ok) {
  if (!ok) std::abort();
}

// True when `line` starts with a valid header.
inline bool ValidHeader(const std::string& line) {
  std::string copy = line;
  return CheckLineHeader(copy);
}

// The input as text, every line that begins with '#' getting that byte replaced by a fresh
// valid header, so that the fuzzer gets past the header check at will.
inline std::string ExpandHeaders(const uint8_t* data, size_t size) {
  std::string input;
  input.reserve(size + 64);
  bool lineStart = true;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (lineStart && c == '#') {
      input += MakeLineHeader();
    } else {
      input += c;
    }
    lineStart = c == '\n';
  }
  return input;
}

}  // namespace fuzz
