// The nearest pixel of a set, for every pixel of a plane, within a small
// chessboard distance: the ring around the shadows and the soft transition
// across their boundaries are measured with it.
#pragma once

#include <cstdint>

#include "picture/plane.h"

namespace sd {

struct NearestTargets {
  // Chessboard distance max(|dx|, |dy|) to the nearest target: 0 on a target,
  // 1..cap, or cap + 1 when no target lies within cap.
  BytePlane distance;
  // The nearest target is pixel (x + dx, y + dy); both 0 where none is
  // within cap. Among targets at the same distance the one with the smallest
  // |dy| wins, then the upper one, then the smallest |dx|, then the left one,
  // so the choice depends only on the plane.
  Plane<std::int8_t> dx;
  Plane<std::int8_t> dy;
};

// The nearest target of every pixel of `isTarget` (nonzero = target), up to
// `cap` (1..63) pixels away, computed by rows first and then by columns on
// `threads` (>= 1) threads; every count gives the same planes. Throws only
// std::bad_alloc.
NearestTargets FindNearestTargets(const BytePlane& isTarget, int cap, int threads);

}  // namespace sd
