// How the detection leaves invalid pixels (ratio/validity.h) out: out of the
// global histogram and its pixel count, and marked kInvalid, a code that no
// region stage takes for a region, a surround or a rim.
#pragma once

#include <cstdint>

#include "core/plane.h"
#include "core/validity.h"
#include "shadow/otsu.h"
#include "shadow/region_runs.h"

namespace sd {

// Takes the ratio values of the invalid pixels out of a histogram of every
// pixel. An empty `valid` changes nothing.
void LeaveOutInvalid(const ValidityPlane& valid, ByteRows ratio, Histogram& histogram);

// Marks every invalid pixel kInvalid, whatever its mark was.
void MarkInvalid(const ValidityPlane& valid, BytePlane& mark);

// The global threshold: otsu(histogram, validPixels), or 256 (no candidate
// at all) when no pixel is valid, which Otsu's method cannot take.
template <typename Otsu>
int GlobalThreshold(const Histogram& histogram, std::int64_t validPixels, Otsu otsu) {
  if (validPixels == 0) return 256;
  // At most 2^30 pixels (kMaxPixels), so the count fits.
  return otsu(histogram, static_cast<std::int32_t>(validPixels));
}

}  // namespace sd
