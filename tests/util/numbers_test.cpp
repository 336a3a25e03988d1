#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(StrictInt32, Cases) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t bits;
  } cases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"  42", true, 42},
      {"+5", true, 5},
      {"-1", true, 4294967295u},
      {"  -12", true, static_cast<uint32_t>(-12)},
      {"2147483647", true, 2147483647u},
      {"-2147483648", true, 2147483648u},
      {"000000000000000000012", true, 12},
      {"$FFFFFFFF", true, 4294967295u},
      {"$ffffffff", true, 4294967295u},
      {"x10", true, 16},
      {"X1f", true, 31},
      {"0x10", true, 16},
      {"0XaB", true, 171},
      {"-$10", true, static_cast<uint32_t>(-16)},
      {"+0x7", true, 7},
      {"$000000000001", true, 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"12 ", false, 0},  // nothing may follow, not even a blank
      {"1x", false, 0},
      {"- 1", false, 0},  // blanks only before the sign
      {"\t1", false, 0},
      {"$G", false, 0},
      {"1.0", false, 0},
      {"--1", false, 0},
      {"0x-1", false, 0},
  };
  for (const auto& c : cases) {
    auto r = StrictInt32(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << '"' << c.text << '"';
    if (c.ok && r) {
      EXPECT_EQ(*r, c.bits) << '"' << c.text << '"';
    }
  }
}

TEST(LenientInt32, Cases) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"01", 1},
      {"1x", 1},
      {" 9", 9},
      {"$A", 10},
      {"ab", 0},
      {"-1", -1},
      {"", 0},
      {"+", 0},
      {"x", 0},
      {"0x", 0},
      {"0xF", 15},
      {"X1", 1},
      {"10", 10},
      {"-$2", -2},
      {"12ab", 12},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"21474836479", 2147483647},  // the digit that overflows ends the reading
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(LenientInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(RoundHalfEven, Cases) {
  struct Case {
    double x;
    int64_t r;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {2.4, 2},
      {2.6, 3},
      {-2.6, -3},
      {0.0, 0},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {4503599627370497.0, 4503599627370497},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.r) << c.x;
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
}
