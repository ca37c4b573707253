// Small planes written as text, one string per row, for test fixtures.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/plane.h"

namespace sd {

// Prints a plane row by row when a comparison fails.
template <typename T>
void PrintTo(const Plane<T>& plane, std::ostream* out) {
  *out << plane.Width() << "x" << plane.Height();
  for (int y = 0; y < plane.Height(); ++y) {
    *out << "\n ";
    for (int x = 0; x < plane.Width(); ++x) *out << " " << +plane[y][x];
  }
}

}  // namespace sd

namespace sd::test {

// A plane whose element (x, y) is code(rows[y][x]).
template <typename T = std::uint8_t, typename Code>
Plane<T> PlaneFromText(const std::vector<std::string>& rows, Code code) {
  Plane<T> plane(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < plane.Height(); ++y)
    for (int x = 0; x < plane.Width(); ++x) plane[y][x] = static_cast<T>(code(rows[y][x]));
  return plane;
}

// '.' is 0, a digit its value, any other character 1.
inline int DigitOrOne(char c) { return c == '.' ? 0 : (c >= '0' && c <= '9') ? c - '0' : 1; }

}  // namespace sd::test
