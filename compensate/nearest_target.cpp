#include "compensate/nearest_target.h"

#include <algorithm>
#include <vector>

#include "ratio/parallel_rows.h"

namespace sd {
namespace {

// A candidate of the column pass as one 16-bit key, so that the best one is
// the smallest: the distance in the high byte, then the order of the row
// offset k (0, -1, +1, -2, +2, ...) in the low byte.
constexpr std::uint16_t OffsetOrder(int k) { return static_cast<std::uint16_t>(k < 0 ? -2 * k - 1 : 2 * k); }
constexpr int OffsetOfOrder(int order) { return order % 2 ? -(order + 1) / 2 : order / 2; }

// Row pass: for every pixel of `row`, the distance to the nearest target of
// the same row (the left one on a tie), at most `far`, shifted into the high
// byte of `key`, and its column offset in `dx`.
void NearestInRow(const std::uint8_t* row, int width, int far, std::uint16_t* key, std::int8_t* dx) {
  int last = -far;  // column of the last target seen; far away at the start
  for (int x = 0; x < width; ++x) {
    if (row[x]) last = x;
    const int left = std::min(x - last, far);
    key[x] = static_cast<std::uint16_t>(left << 8);
    dx[x] = static_cast<std::int8_t>(left < far ? -left : 0);
  }
  int next = width - 1 + far;
  for (int x = width - 1; x >= 0; --x) {
    if (row[x]) next = x;
    const int right = std::min(next - x, far);
    if (right < (key[x] >> 8)) {
      key[x] = static_cast<std::uint16_t>(right << 8);
      dx[x] = static_cast<std::int8_t>(right);
    }
  }
}

}  // namespace

NearestTargets FindNearestTargets(const BytePlane& isTarget, int cap, int threads) {
  const int width = isTarget.Width();
  const int height = isTarget.Height();
  const int far = cap + 1;
  NearestTargets nearest{BytePlane::Unfilled(width, height), Plane<std::int8_t>::Unfilled(width, height),
                         Plane<std::int8_t>::Unfilled(width, height)};
  Plane<std::uint16_t> rowKeys = Plane<std::uint16_t>::Unfilled(width, height);
  Plane<std::int8_t> rowDx = Plane<std::int8_t>::Unfilled(width, height);

  ForEachRowBand(height, threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) NearestInRow(isTarget.Row(y), width, far, rowKeys.Row(y), rowDx.Row(y));
  });

  // Column pass: the nearest target in chessboard distance is, over the rows
  // y + k within cap, the smallest max(|k|, distance within row y + k).
  ForEachRowBand(height, threads, [&](int, int first, int last) {
    std::vector<std::uint16_t> best(width);
    for (int y = first; y < last; ++y) {
      std::fill(best.begin(), best.end(), std::uint16_t{0xFFFF});
      for (int k = std::max(-cap, -y); k <= std::min(cap, height - 1 - y); ++k) {
        const std::uint16_t* keys = rowKeys.Row(y + k);
        const auto rowDistance = static_cast<std::uint16_t>((k < 0 ? -k : k) << 8);
        const std::uint16_t order = OffsetOrder(k);
        for (int x = 0; x < width; ++x) {
          const auto key = static_cast<std::uint16_t>(std::max(keys[x], rowDistance) | order);
          best[x] = std::min(best[x], key);
        }
      }
      std::uint8_t* distance = nearest.distance.Row(y);
      std::int8_t* dx = nearest.dx.Row(y);
      std::int8_t* dy = nearest.dy.Row(y);
      for (int x = 0; x < width; ++x) {
        const int d = best[x] >> 8;
        const int k = d < far ? OffsetOfOrder(best[x] & 0xFF) : 0;
        distance[x] = static_cast<std::uint8_t>(std::min(d, far));
        dy[x] = static_cast<std::int8_t>(k);
        dx[x] = d < far ? rowDx.Row(y + k)[x] : 0;
      }
    }
  });
  return nearest;
}

}  // namespace sd
