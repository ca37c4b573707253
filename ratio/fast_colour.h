// The colour stages of the ratio image computed fast: each pixel's colour
// transform once instead of twice, vectorised where the processor allows
// (with the same results, see fast_colour_kernels.cpp) and in double
// precision elsewhere where that provably gives the same result, on several
// threads. Same results as SplitColour, HistogramOfRatios, RatioThreshold
// and MapRatios.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/bitmap.h"
#include "core/plane.h"
#include "core/validity.h"
#include "ratio/colour_ratio.h"
#include "ratio/ratio_image.h"

namespace sd {

// MapRatios(colour, RatioThreshold(HistogramOfRatios(colour, valid),
// valid pixels)) on `threads` threads (0 = one per core). Planes of at least
// one pixel; `valid` empty or of their size.
BytePlane FastMappedRatios(const ColourPlanes& colour, int threads, const ValidityPlane& valid = {});

// The same of a picture's own channels (24-bit, or 8-bit read through its
// palette; at least one pixel), with no colour planes made: each thread
// splits one row at a time.
BytePlane FastMappedRatiosOfPicture(const Bitmap& picture, int threads, const ValidityPlane& valid = {});
// The same into out[y][0..width) for each row y of the picture.
void FastMappedRatiosOfPictureInto(const Bitmap& picture, int threads, const ValidityPlane& valid,
                                   std::uint8_t* const* out);
// The same, every pixel valid, for a picture whose rows are being made (read
// from its file) meanwhile: makeRows(first, last) makes rows [first, last) of
// `picture`, called on a thread of its own for consecutive ranges from row 0,
// and the ratios of the rows made so far are counted on the others. What
// makeRows throws is thrown, once no thread reads the picture any more.
void FastMappedRatiosWhileMaking(const Bitmap& picture, const std::function<void(int, int)>& makeRows, int threads,
                                 std::uint8_t* const* out);

// MapRatio(TruncatedHueRatio(pixel), threshold) for every pixel whose hue
// truncates to h and whose channels add up to s (0..765), at h * 766 + s:
// 256 x 766 levels.
std::vector<std::uint8_t> MappingLevels(float threshold);

struct SplitAndMapped {
  ColourPlanes colour;  // SplitColour(picture)
  BytePlane mapped;     // FastMappedRatios(colour, threads)
};

// Both results in one pass over the picture (24-bit, or 8-bit read through
// its palette; at least one pixel), on `threads` threads (0 = one per core).
SplitAndMapped FastSplitAndMappedRatios(const Bitmap& picture, int threads, const ValidityPlane& valid = {});

// The same computation a row at a time, for a picture too large to hold
// whole: first every row's ratios counted, then, with the threshold of the
// whole picture's histogram, every row mapped. A row is `width` pixels of
// three bytes (blue, green, red); the object keeps one row of scratch.
class RowRatios {
 public:
  explicit RowRatios(int width);
  // Adds the ratios of every pixel of `bgr` to `histogram`.
  void Count(const std::uint8_t* bgr, RatioHistogram& histogram);
  // Chooses the threshold of the mapping.
  void SetThreshold(float threshold);
  // The mapped ratios of `bgr` into out[0..width).
  void Map(const std::uint8_t* bgr, std::uint8_t* out);

 private:
  void HuesOf(const std::uint8_t* bgr, std::uint8_t* wholeHue, RatioHistogram& histogram);

  int width_;
  std::vector<std::uint8_t> red_, green_, blue_, hue_, levels_;
};

}  // namespace sd
