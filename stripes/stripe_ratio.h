// The ratio image of a picture analysed in stripes: the same passes as for a
// whole picture, each over the stripes in turn, the global steps (the 95 %
// point of the ratio histogram, the largest edge energy, the Otsu threshold
// of the ratio image) taken between the passes.
#pragma once

#include <cstdint>

#include "picture/row_stream.h"
#include "ratio/colour_ratio.h"
#include "shadow/otsu.h"
#include "stripes/stripe_planes.h"

namespace sd {

// The first pass, the only one that reads the source: the ratio histogram
// of the pixels with data and their number; leaves planes.colour, luma and
// the first marks (kInvalid for a pixel without data, else 0).
struct RatioCounts {
  WideRatioHistogram histogram{};
  std::int64_t validPixels = 0;
};
RatioCounts CountStripeRatios(RowSource& source, StripePlanes& planes, StripeCut cut, int threads,
                              const StripeProgress& progress);

// The other passes: the mapped ratios from the colour plane, then the
// mapped ratios read twice (edge energy, smoothing). Leaves planes.mapped and
// ratio; writes the ratio image to `ratioSink` (if any) as it is made.
// Returns the global threshold of the detection (256 when no pixel has
// data).
int StripeRatioImage(StripePlanes& planes, StripeCut cut, int threads, const RatioCounts& counts, RowSink* ratioSink,
                     const StripeProgress& progress);

// The threshold of the detection from the histogram of the ratio image's
// pixels with data (256 when there are none).
int GlobalThreshold(const WideHistogram& ratioHistogram, std::int64_t validPixels);
// Where the search for the largest edge energy starts.
inline constexpr float kNoEnergyYet = -100000000.0f;

// The steps of these passes on one band of rows, for the passes above and
// for a picture whose bands are spread over many processes. Planes of
// `rows` x `width` bytes; `threads` as for the analysis.
//
// The pixels (blue, green, red) of a band as read: `marks` holds each
// pixel's validity (0 none, else 1) and becomes its first mark (kInvalid or
// kNotCandidate); each pixel's Y goes to `luma` and its ratio to `counts`
// (the pixels with data), unless they are null.
void ExamineRows(const std::uint8_t* bgr, std::uint8_t* marks, int width, int rows, int threads, std::uint8_t* luma,
                 RatioCounts* counts);
// The mapped ratios of a band with the threshold of the global 95 % point
// (RatioThreshold).
void MapRows(const std::uint8_t* bgr, int width, int rows, float threshold, int threads, std::uint8_t* mapped);

// The mapped rows around a band: rows window.first .. window.last - 1 of a
// picture of `height` rows, at least those within kSmoothingHalo of the
// band's.
struct MappedBand {
  const std::uint8_t* rows;
  RowRange window;
  int width;
  int height;
};
// The larger of `largest` and the largest edge energy of the band's rows.
float LargestEnergyOfBand(const MappedBand& mapped, RowRange band, float largest, int threads);
// The ratio image of the band's rows, and the histogram of its pixels whose
// mark (the band's marks) is not kInvalid added to `histogram`.
void SmoothBand(const MappedBand& mapped, RowRange band, float scale, const std::uint8_t* marks, int threads,
                std::uint8_t* ratio, WideHistogram& histogram);

}  // namespace sd
