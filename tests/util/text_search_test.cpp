#include "util/text_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace {

TEST(TextSearch, FindsTheFirstOccurrenceAsTheStandardSearchDoes) {
  struct Case {
    std::string text, pattern;
  } cases[] = {
      {"", ""},
      {"abc", ""},
      {"", "a"},
      {"ORVOTEC 5", "ORVOTEC"},
      {"xORVOTEC", "ORVOTEC"},
      {"ORVOTE", "ORVOTEC"},
      {"aaaab", "aab"},
      {"abababc", "ababc"},
      {"abcabd", "abd"},
      {"aaaa", "aaaaa"},
      {"abc", "c"},
      {"orvotec", "ORVOTEC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextSearch(c.pattern).FindIn(c.text), c.text.find(c.pattern))
        << "'" << c.pattern << "' in '" << c.text << "'";
  }
  // Texts and patterns of a small alphabet, where borders and repeats abound.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    auto make = [&](size_t maxLen) {
      std::string s(rng() % (maxLen + 1), 'a');
      for (char& ch : s) ch = static_cast<char>('a' + rng() % 3);
      return s;
    };
    const std::string text = make(40), pattern = make(6);
    ASSERT_EQ(TextSearch(pattern).FindIn(text), text.find(pattern))
        << "'" << pattern << "' in '" << text << "'";
  }
}

// The pattern that makes a naive search quadratic: many near-matches that fail at the end.
TEST(TextSearch, APeriodicPatternInAPeriodicTextTakesLinearTime) {
  const std::string text(1u << 20, 'a');
  std::string pattern(1u << 19, 'a');
  pattern.back() = 'b';
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TextSearch(pattern).FindIn(text), std::string::npos);
  // A quadratic search does 2^38 comparisons here, hours; a linear one a few milliseconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
