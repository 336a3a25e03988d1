#pragma once
// Number readers shared by both protocols.
#include <cstdint>
#include <optional>
#include <string_view>

// The strict integer syntax: optional leading blanks, optional '+' or '-', then decimal digits
// within the signed 32-bit range, or one of "$", "x", "X", "0x", "0X" and hexadecimal digits
// within 32 bits; nothing may follow. Returns the value's 32-bit two's complement pattern, or
// nothing when the text does not follow the syntax.
std::optional<uint32_t> StrictInt32(std::string_view text);
// The lenient reading: leading blanks skipped, optional sign, hex prefixes as above; reading
// stops at the first character that does not fit and keeps what was read; no digit gives 0.
int32_t LenientInt32(std::string_view text);
// Nearest integer, a value exactly halfway going to the even neighbour.
int64_t RoundHalfEven(double x);
