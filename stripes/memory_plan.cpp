/*
 * Turns a memory budget into work sizes, either the pixels one whole analysis may take or the rows
 * of a stripe, and converts sizes to and from text. The functions keep no state, and byte counts
 * are 64-bit.
 */
#include "stripes/memory_plan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/machine.h"

namespace sd {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

}  // namespace

std::int64_t DefaultMemoryBudget() {
  const std::int64_t physical = PhysicalMemoryBytes();
  // A physical size of 0 or less counts as unknown and gives the full 2 GiB; with 6 GiB the
  // quarter, 1.5 GiB, wins.
  return physical > 0 ? std::min(2 * kGiB, physical / 4) : 2 * kGiB;
}

PeakMemory WholePicturePeak(bool compensated, bool geospatial) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  if (geospatial) return {compensated ? 19 : 12, 160 * kMiB};
  return {compensated ? 17 : 8, 32 * kMiB};
}

std::int64_t WholePicturePixels(std::int64_t budget, bool compensated, bool geospatial) {
  const PeakMemory peak = WholePicturePeak(compensated, geospatial);
  return std::max<std::int64_t>(0, budget - peak.fixed) / peak.perPixel;
}

int StripeRows(std::int64_t budget, int width, int height) {
  // Dividing by 4 before multiplying by 3 keeps a huge budget from overflowing. 2 GiB at width
  // 100,000 gives 1,610,612,736 / 3,200,000 = 503 rows.
  const std::int64_t rows = budget / 4 * 3 / (std::int64_t{kStripeBytesPerPixel} * std::max(width, 1));
  return static_cast<int>(std::clamp<std::int64_t>(rows, 1, std::max(height, 1)));
}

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
    // Plain bytes take no suffix, so "10B" fails, while "1.5gb" matches at power 3 and gives
    // 1,610,612,736.
    if (unit != letter && (power == 0 || (unit != letter + "B" && unit != letter + "IB"))) continue;
    const double bytes = std::stod(number) * std::pow(1024.0, power);
    // The negated test also refuses fractions of a byte; 9e18 lies below the int64 maximum, so the
    // cast stays in range.
    if (!(bytes >= 1) || bytes > 9e18) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
  }
  return std::nullopt;
}

std::string FormatBytes(std::int64_t bytes) {
  const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace sd
