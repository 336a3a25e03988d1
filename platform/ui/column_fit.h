#pragma once
// Column widths that fit their texts, for the string grid of every desktop backend. Pure.
#include <vector>

namespace ui {

// Widens the columns whose width is below what they need, within `room` pixels in all: from the
// room left over first, then from the columns wider than they need, in proportion to their
// spare width. A column never shrinks below what it needs; the sum stays within `room` unless
// it was above it already.
std::vector<int> FitColumns(std::vector<int> widths, const std::vector<int>& needed, int room);

}  // namespace ui
