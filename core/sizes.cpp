/*
 * Turns text into sizes and numbers into text: the parser splits off the leading number and looks
 * the rest up among the units, and the formatters print into small fixed buffers.
 */
#include "core/sizes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace sd {

std::optional<std::int64_t> ParseMemorySize(std::string_view text) {
  std::string number;
  std::size_t i = 0;
  for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i)
    number += text[i];
  if (number.empty() || std::count(number.begin(), number.end(), '.') > 1 || number == ".") return std::nullopt;
  std::string unit(text.substr(i));
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* const units[] = {"", "K", "M", "G", "T"};
  for (int power = 0; power < 5; ++power) {
    const std::string letter = units[power];
    // Case does not matter, so "1.5gb" gives 1610612736. A lone "B" matches no unit, nor does a
    // unit after a space.
    if (unit != letter && (power == 0 || (unit != letter + "B" && unit != letter + "IB"))) continue;
    const double bytes = std::stod(number) * std::pow(1024.0, power);
    // 9e18 lies below the largest int64, so the cast, which drops a fraction, cannot overflow.
    if (!(bytes >= 1) || bytes > 9e18) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
  }
  return std::nullopt;
}

std::string FormatBytes(double bytes) {
  const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  const int largest = static_cast<int>(std::size(units)) - 1;
  double value = bytes;
  int unit = 0;
  // 1536 is divided once and prints as "1.5 KB"; the last unit takes whatever remains.
  while (value >= 1024 && unit < largest) {
    value /= 1024;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::string DurationText(double seconds) {
  // Rounding comes before the choice of form, so 59.6 prints as "1 min 0 s", not "60 s".
  const long s = std::lround(std::max(seconds, 0.0));
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld h %ld min", s / 3600, s % 3600 / 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%ld min %ld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld s", s);
  }
  return text;
}

}  // namespace sd
