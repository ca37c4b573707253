// The nearest pixel of a set, for every pixel of a plane, within a small
// chessboard distance: the ring around the shadows and the soft transition
// across their boundaries are measured with it.
#pragma once

#include <cstdint>

#include "core/plane.h"

namespace sd {

// Among targets at the same distance the one with the smallest |dy| is the
// nearest, then the upper one, then the one with the smallest |dx|, then the
// left one, so the choice depends only on the plane.
class NearestTargets {
 public:
  NearestTargets() = default;
  NearestTargets(Plane<std::uint16_t> keys, Plane<std::int8_t> rowOffsets, int cap)
      : keys_(std::move(keys)), rowOffsets_(std::move(rowOffsets)), cap_(cap) {}

  // Chessboard distance max(|dx|, |dy|) from (x, y) to its nearest target:
  // 0 on a target, 1..cap, or cap + 1 when no target lies within cap.
  int Distance(int x, int y) const { return keys_[y][x] >> 8; }
  // The row offset dy and the column offset dx of the nearest target, which
  // is pixel (x + dx, y + dy); both 0 where none lies within cap.
  int RowOffset(int x, int y) const { return Distance(x, y) > cap_ ? 0 : OffsetOfOrder(keys_[y][x] & 0xFF); }
  int ColumnOffset(int x, int y) const {
    return Distance(x, y) > cap_ ? 0 : rowOffsets_[y + RowOffset(x, y)][x];
  }

  // Row offsets in the order in which they win a tie: 0, -1, +1, -2, +2, ...
  static constexpr int OrderOfOffset(int dy) { return dy < 0 ? -2 * dy - 1 : 2 * dy; }
  static constexpr int OffsetOfOrder(int order) { return order % 2 ? -(order + 1) / 2 : order / 2; }

 private:
  // Per pixel: the distance in the high byte, the order of dy in the low.
  Plane<std::uint16_t> keys_;
  // Per pixel: the column offset of the nearest target in its own row.
  Plane<std::int8_t> rowOffsets_;
  int cap_ = 0;
};

// The nearest target of every pixel of `isTarget` (nonzero = target), up to
// `cap` (1..63) pixels away, computed by rows first and then by columns on
// `threads` (>= 1) threads; every count gives the same result. Throws only
// std::bad_alloc.
NearestTargets FindNearestTargets(const BytePlane& isTarget, int cap, int threads);

}  // namespace sd
