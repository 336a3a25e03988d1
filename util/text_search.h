#pragma once
// A substring search in time linear in the text's and the pattern's length, whatever they hold
// (a search of a periodic pattern in a periodic text included), for searches that run under a
// lock on text a peer chose. The pattern is prepared once and searched for in many texts.
// Plain data; any thread, no shared state.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TextSearch {
 public:
  // Keeps a copy of the pattern. An empty pattern is found in every text.
  explicit TextSearch(std::string_view pattern);
  // Where the pattern first occurs in `text`, std::string_view::npos when nowhere.
  size_t FindIn(std::string_view text) const;

 private:
  std::string pattern_;
  // For each length k of a matched prefix, the length of the longest proper prefix of it that
  // is also its suffix: where a match goes on after a mismatch.
  std::vector<uint32_t> border_;
};
