/*
 * Makes arbitrary bytes fit for HTML, JSON and metric labels. The three escapers first pass their
 * text through ValidUtf8 and then walk the result byte by byte. That walk cannot split a
 * character, because the bytes of a multi-byte sequence are all 0x80 or above and never match an
 * ASCII character that needs escaping.
 */
#include "status/escape.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `i`, or 0 when none starts there. Overlong forms,
// surrogates and code points above U+10FFFF are not valid.
size_t SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // C0 and C1 could start only overlong two-byte forms, so the range begins at C2 and n == 2 needs
  // no check below.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this test keeps the loop from
  // reading past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // For example, E0 80 80 gives 0, an overlong form; ED A0 80 gives 0xD800, a surrogate; F4 90 80
  // 80 gives 0x110000, past the last code point.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

std::string Unicode(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", c);
  return buf;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    if (n == 0) {
      out += kReplacement;
      // Skipping one byte only lets a valid character right after a broken sequence survive: E2 82
      // 41 becomes two replacements and then "A".
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

constexpr unsigned kControlPictures = 0x2400;  // U+2400 "␀" is NUL's picture, and so on
constexpr unsigned kDeletePicture = 0x2421;
constexpr char kDelete = 0x7f;

bool IsControl(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // controls.
  return static_cast<unsigned char>(c) < 0x20 || c == kDelete;
}

std::string ControlPicture(char c) {
  const unsigned code =
      c == kDelete ? kDeletePicture : kControlPictures + static_cast<unsigned char>(c);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string ref = "&#x";
  for (int shift = 12; shift >= 0; shift -= 4) ref += kHex[(code >> shift) & 0xf];
  return ref + ";";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (IsControl(c)) {
          out += ControlPicture(c);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : ValidUtf8(text)) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        out += Unicode(c);
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += Unicode(c);
        else
          out += ch;
    }
  }
  return out + "\"";
}

std::string MetricLabel(std::string_view text) {
  std::string out = "\"";
  for (char c : ValidUtf8(text)) {
    // The text format defines just these three escapes, so other control characters, tab included,
    // pass through unchanged.
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}
