/*
 * Finds a gray picture's main levels from a histogram and turns such a range into a colour table.
 */
#include "app/contrast_stretch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace sd {

// The share of pixels left out at either end: a few outliers must not
// decide the stretch.
constexpr double kClippedShare = 0.005;

LevelRange StretchRange(const Bitmap& picture, const ValidityPlane& valid) {
  std::array<std::int64_t, 256> counts{};
  std::int64_t total = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.Row(y);
    const std::uint8_t* has = valid.Empty() ? nullptr : valid.Row(y);
    for (int x = 0; x < picture.Width(); ++x) {
      if (has != nullptr && has[x] == 0) continue;
      ++counts[row[x]];
      ++total;
    }
  }
  if (total == 0) return {};
  const auto clipped = static_cast<std::int64_t>(std::floor(kClippedShare * static_cast<double>(total)));
  int low = 0;
  // With 1000 pixels, 5 may be clipped at each end: if level 0 holds 3 and level 1 holds 4, low
  // stops at 1, because 3 + 4 exceeds 5.
  for (std::int64_t below = 0; low < 255 && below + counts[low] <= clipped; ++low) below += counts[low];
  int high = 255;
  for (std::int64_t above = 0; high > 0 && above + counts[high] <= clipped; --high) above += counts[high];
  if (high <= low) return {};
  return {low, high};
}

QList<QRgb> StretchedGrays(LevelRange range) {
  QList<QRgb> table(256);
  const double span = std::max(1, range.high - range.low);
  for (int i = 0; i < 256; ++i) {
    // For the range 235..255, level 245 becomes 10 * 255 / 20 = 127.5, rounded to 128. The span of
    // at least 1 prevents division by zero.
    const int gray = static_cast<int>(std::lround(std::clamp((i - range.low) * 255.0 / span, 0.0, 255.0)));
    table[i] = qRgb(gray, gray, gray);
  }
  return table;
}

}  // namespace sd
