/*
 * Makes control bytes visible by replacing them with their hex codes, byte by byte; a backslash
 * already in the line is not escaped.
 */
#include "cli/terminal_text.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;

}  // namespace

std::string EscapeControlBytes(std::string_view line) {
  std::string shown;
  shown.reserve(line.size());
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte != kDelete) {
      shown += c;
      continue;
    }
    // High half first: ESC, 27, splits into 1 and 11 and becomes \x1b.
    shown += "\\x";
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0xf];
  }
  return shown;
}
