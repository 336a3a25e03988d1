#include "util/line_header.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

// Vectors of the header code, computed independently of this code with
//   python3 -c 'h=2166136261
//   for b in s.encode("latin-1"): h=((h^b)*16777619)%2**32
//   print("%06d"%(h%1000000))'
// "000000" -> "877277"   "123456" -> "725674"   "888888" -> "041085"
// "ABCDEF" -> "724522"   "      " -> "677149"   "abc\xE9zz" -> "444554"
// "012345" -> "617246"   "876543" -> "884752"
TEST(HeaderCode, MatchesIndependentVectors) {
  struct Case {
    std::string lead, code;
  } cases[] = {
      {"000000", "877277"}, {"123456", "725674"},    {"888888", "041085"}, {"ABCDEF", "724522"},
      {"      ", "677149"}, {"abc\xE9zz", "444554"}, {"012345", "617246"}, {"876543", "884752"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderCode(c.lead), c.code) << c.lead;
}

TEST(MakeLineHeader, TwelveDigitsLeadWithoutNineAndVerifies) {
  std::set<std::string> leads;
  for (int i = 0; i < 500; ++i) {
    std::string h = MakeLineHeader();
    ASSERT_EQ(h.size(), 12u);
    for (size_t k = 0; k < 12; ++k) ASSERT_TRUE(h[k] >= '0' && h[k] <= '9') << h;
    for (size_t k = 0; k < 6; ++k) ASSERT_NE(h[k], '9') << h;
    leads.insert(h.substr(0, 6));
    std::string line = h + "payload";
    ASSERT_TRUE(CheckLineHeader(line)) << h;
    EXPECT_EQ(line, "payload");
  }
  // Nine values per digit: 500 draws from 531441 leading parts are nearly all distinct.
  EXPECT_GT(leads.size(), 450u);
}

TEST(MakeLineHeader, ManyThreadsAtOnceMakeValidHeaders) {
  std::vector<std::thread> threads;
  std::vector<int> bad(16, 0);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        std::string line = MakeLineHeader();
        if (!CheckLineHeader(line) || !line.empty()) ++bad[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(CheckLineHeader, Cases) {
  struct Case {
    std::string line;
    bool ok;
    std::string rest;
  } cases[] = {
      {"12345672567", false, "12345672567"},  // eleven characters stay whole
      {"", false, ""},                        //
      {"123456725674", true, ""},             // exactly a header
      {"123456725674LIST3", true, "LIST3"},   //
      {"123456725675LIST3", false, "LIST3"},  // last code digit differs: removed anyway
      {"123456825674LIST3", false, "LIST3"},  // first code digit differs
      {"ABCDEF724522x", true, "x"},           // letters are accepted as leading part
      {"      677149 y", true, " y"},         // so are blanks
      {"888888041085", true, ""},             // code with a leading zero
      {"88888841085x", false, ""},            // code digits shifted by a missing zero
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(CheckLineHeader(line), c.ok) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

TEST(ReadKeyedInteger, Cases) {
  struct Case {
    const char* tag;
    const char* text;
    bool found;
    int32_t value;
    size_t pos, len;
  } cases[] = {
      {"S", "H5S7", true, 7, 2, 2},
      {"H", "XH5", false, 0, 0, 0},  // tag inside a word
      {"H", "MATH5", false, 0, 0, 0},
      {"H", "5H5", true, 5, 1, 2},
      {"H", "H5", true, 5, 0, 2},
      {"H", " H5", true, 5, 1, 2},
      {"H", "AH1H2", false, 0, 0, 0},  // only the first occurrence counts
      {"S", "H123S4567M1", true, 4567, 4, 5},
      {"M", "M-3", true, -3, 0, 3},
      {"M", "M+", false, 0, 0, 0},
      {"M", "M", false, 0, 0, 0},
      {"M", "M-x", false, 0, 0, 0},
      {"M", "M.", false, 0, 0, 0},
      {"M", "Mx5", false, 0, 0, 0},
      {"M", "M.5", true, 0, 0, 3},  // 0.5 goes to the even neighbour 0
      {"M", "M1.5", true, 2, 0, 4},
      {"M", "M2.5", true, 2, 0, 4},
      {"M", "M3.5", true, 4, 0, 4},
      {"M", "M-2.5", true, -2, 0, 5},
      {"M", "M-3.5", true, -4, 0, 5},
      {"M", "M2.50001", true, 3, 0, 8},
      {"M", "M2.4999", true, 2, 0, 7},
      {"M", "M+7", true, 7, 0, 3},
      {"H", "H12.", true, 12, 0, 4},  // a trailing point reads as .0
      {"H", "H1.2.3", true, 1, 0, 4},
      {"U", "U12-3", true, 12, 0, 3},
      {"h", "H5", false, 0, 0, 0},
      {"U", "U4294967297", true, 1, 0, 11},  // 2^32 + 1: low 32 bits
      {"U", "U2147483648", true, INT32_MIN, 0, 11},
      {"U", "U4294967295", true, -1, 0, 11},
      {"U", "U-2147483649", true, INT32_MAX, 0, 12},
      {"U", "U00000000000000000000000000007", true, 7, 0, 30},
      // beyond the 64-bit range the value keeps wrapping: 10^20 mod 2^32 = 1661992960
      {"U", "U100000000000000000000", true, 1661992960, 0, 22},
      {"U", "U-100000000000000000000", true, -1661992960, 0, 23},
      {"", "H5", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t value = 12345;
    KeyedSpan span{99, 99};
    bool found = ReadKeyedInteger(c.tag, c.text, value, &span);
    EXPECT_EQ(found, c.found) << c.tag << " on " << c.text;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.tag << " on " << c.text;
      EXPECT_EQ(span.pos, c.pos) << c.tag << " on " << c.text;
      EXPECT_EQ(span.len, c.len) << c.tag << " on " << c.text;
    } else {
      EXPECT_EQ(value, 12345) << "value changed: " << c.tag << " on " << c.text;
      EXPECT_EQ(span.pos, 99u);
      EXPECT_EQ(span.len, 99u);
    }
  }
}

TEST(ReadKeyedInteger, SpanIsOptional) {
  int32_t v = 0;
  EXPECT_TRUE(ReadKeyedInteger("S", "H1S-9", v));
  EXPECT_EQ(v, -9);
}
