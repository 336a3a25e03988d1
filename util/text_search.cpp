#include "util/text_search.h"

TextSearch::TextSearch(std::string_view pattern) : pattern_(pattern), border_(pattern.size() + 1) {
  uint32_t k = 0;
  for (size_t i = 1; i < pattern_.size(); ++i) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = border_[k];
    if (pattern_[i] == pattern_[k]) ++k;
    border_[i + 1] = k;
  }
}

size_t TextSearch::FindIn(std::string_view text) const {
  const size_t m = pattern_.size();
  if (m == 0) return 0;
  if (m > text.size()) return std::string_view::npos;
  // Each character of the text moves the match on or lets it fall back; the fall-backs never
  // outnumber the steps on, so the work is at most twice the text's length.
  uint32_t k = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    while (k > 0 && pattern_[k] != c) k = border_[k];
    if (pattern_[k] == c && ++k == m) return i + 1 - m;
  }
  return std::string_view::npos;
}
