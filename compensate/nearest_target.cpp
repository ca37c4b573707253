#include "compensate/nearest_target.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compensate/small_vectors.h"
#include "core/parallel_rows.h"

namespace sd {
namespace {

// Row pass over `padded`, the row with `cap` zero bytes before it and
// enough after it: for every pixel the distance to the nearest target of the
// same row (the left one on a tie), at most cap + 1, shifted into the high
// byte of `key`, and its column offset in `dx`. `width` is a multiple of 16;
// the lanes beyond the row are computed and ignored.
void NearestInRow(const std::uint8_t* padded, int width, int cap, std::uint16_t* key, std::int8_t* dx) {
  const std::uint8_t* row = padded + cap;
  for (int x = 0; x < width; x += 16) {
    Bytes distance = Bytes{} + static_cast<std::int8_t>(cap + 1);
    Bytes offset = Bytes{};
    // Farthest first, so that a nearer target overwrites; at one distance
    // the left target is taken after the right one.
    for (int s = cap; s >= 0; --s) {
      const Bytes right = Load<Bytes>(row + x + s) != 0;
      distance = right ? Bytes{} + static_cast<std::int8_t>(s) : distance;
      offset = right ? Bytes{} + static_cast<std::int8_t>(s) : offset;
      const Bytes left = Load<Bytes>(row + x - s) != 0;
      distance = left ? Bytes{} + static_cast<std::int8_t>(s) : distance;
      offset = left ? Bytes{} - static_cast<std::int8_t>(s) : offset;
    }
    Store(dx + x, offset);
    for (int i = 0; i < 16; ++i) key[x + i] = static_cast<std::uint16_t>(distance[i] << 8);
  }
}

}  // namespace

NearestTargets FindNearestTargets(const BytePlane& isTarget, int cap, int threads) {
  const int width = isTarget.Width();
  const int height = isTarget.Height();
  // Rows of whole vectors; the lanes beyond the picture are dropped.
  const int lanesWidth = (width + 15) / 16 * 16;
  Plane<std::uint16_t> rowKeys = Plane<std::uint16_t>::Unfilled(lanesWidth, height);
  Plane<std::int8_t> rowOffsets = Plane<std::int8_t>::Unfilled(lanesWidth, height);
  Plane<std::uint16_t> keys = Plane<std::uint16_t>::Unfilled(lanesWidth, height);

  ForEachRowBand(height, threads, [&](int, int first, int last) {
    std::vector<std::uint8_t> padded(cap + lanesWidth + cap + 16, 0);
    for (int y = first; y < last; ++y) {
      std::memcpy(padded.data() + cap, isTarget.Row(y), width);
      NearestInRow(padded.data(), lanesWidth, cap, rowKeys.Row(y), rowOffsets.Row(y));
    }
  });

  // Column pass: the nearest target in chessboard distance is, over the rows
  // y + k within cap, the smallest max(|k|, distance within row y + k); the
  // order of k in the low byte breaks ties. The keys stay below 0x8000, so
  // signed comparisons order them.
  ForEachRowBand(height, threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const int top = std::max(-cap, -y), bottom = std::min(cap, height - 1 - y);
      for (int x = 0; x < lanesWidth; x += 8) {
        Keys best = Keys{} + std::int16_t{0x7FFF};
        for (int k = top; k <= bottom; ++k) {
          const Keys candidate = Load<Keys>(rowKeys.Row(y + k) + x);
          const Keys rowDistance = Keys{} + static_cast<std::int16_t>((k < 0 ? -k : k) << 8);
          Keys key = candidate > rowDistance ? candidate : rowDistance;
          key |= static_cast<std::int16_t>(NearestTargets::OrderOfOffset(k));
          best = key < best ? key : best;
        }
        Store(keys.Row(y) + x, best);
      }
    }
  });
  return NearestTargets(std::move(keys), std::move(rowOffsets), cap);
}

}  // namespace sd
