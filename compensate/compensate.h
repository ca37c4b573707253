// Shadow compensation: every detected shadow region brightened to match its
// lit surroundings, with the pictures of the regions' edges and of the
// shadow, its expansion ring and the background.
//
// Method (linear-correlation correction). The shadow pixels (mark codes 1
// and 2) are grouped into 8-connected regions. Each region is measured on its
// expansion ring: the lit pixels (codes 0 and 255) at chessboard distance
// ringGap + 1 .. ringGap + ringWidth from it, a lit pixel belonging to the
// ring of its nearest region. Channel by channel the region is mapped by
//   full(in) = gain * in + offset,
//   gain = sd_ring / sd_shadow (1 for a flat shadow, at most maxGain),
//   offset = mean_ring - gain * mean_shadow,
// which gives it the ring's mean and spread; the shadow's own statistics come
// from its pixels farther than `transition` from any lit pixel (all of them
// when none is). Across the boundary, within `transition` pixels on either
// side, a pixel gets in + a * (full(in) - in), where a = (L_ring - L) /
// (L_ring - L_shadow), clamped to 0..1, places its brightness L (the sum of
// its channels) between those of the shadow and the ring: a soft edge is
// lifted as far as it is dark, and neither a halo nor a seam is left. A ring
// of fewer than minRingPixels pixels is replaced by the lit pixels of the
// region's box widened by farRingWidth, and failing that by every lit pixel
// of the picture. Results are clamped to 0..255 and rounded. Pixels of any
// other mark code are neither measured nor changed.
#pragma once

#include "compensate/compensation_options.h"
#include "core/bitmap.h"
#include "core/plane.h"

namespace sd {

struct CompensationResult {
  Bitmap compensated;  // 24-bit: the picture with its shadows compensated
  Bitmap edges;        // 8-bit gray: 0 on the boundary pixels of every shadow region, 255 elsewhere
  Bitmap detail;       // 8-bit gray: 255 shadow, 128 expansion ring, 0 the rest
};

// Compensates the shadows of `original` (24-bit, W x H) that `marks` (W x H,
// the mark codes of DetectShadows) holds. A shadow pixel is on a region's
// edge when one of its four neighbours inside the picture is not shadow; the
// expansion ring of the detail picture is every lit pixel within ringGap +
// ringWidth of a shadow. Every thread count gives the same bytes. Throws
// sd::Error, with nothing computed, when the picture is empty or not 24-bit,
// the marks do not have its size, or an option is out of range.
CompensationResult Compensate(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options = {});

}  // namespace sd
