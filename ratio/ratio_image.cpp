#include "ratio/ratio_image.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "picture/error.h"
#include "ratio/anisotropic_smooth.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
#include "ratio/row_pointers.h"

namespace sd {
namespace {

// The derivative filters mirror their 9 x 9 kernels once at the borders, so
// a smaller picture would be read outside its rows.
constexpr int kSmallestSide = 5;
constexpr int kSmoothingRadius = 3;

void CheckAnalysable(const Bitmap& original) {
  if (original.Empty()) throw Error("There is no picture to compute the ratio image of");
  if (original.Width() < kSmallestSide || original.Height() < kSmallestSide) {
    throw Error("The picture of " + std::to_string(original.Width()) + " x " + std::to_string(original.Height()) +
                " pixels is too small for the ratio image, which needs at least 5 x 5 pixels");
  }
}

}  // namespace

BytePlane SmoothMappedRatios(const BytePlane& mapped) {
  STRUCTURE_ANISOTROPIC_SMOOTH<unsigned char, unsigned char> smoothing;
  smoothing.SetRadius(kSmoothingRadius);
  smoothing.Run(RowPointers(mapped).data(), mapped.Height(), mapped.Width());
  BytePlane smoothed(mapped.Width(), mapped.Height());
  for (int y = 0; y < smoothed.Height(); ++y)
    for (int x = 0; x < smoothed.Width(); ++x) smoothed.Row(y)[x] = smoothing.Result.Data[y][x];
  return smoothed;
}

RatioResult RatioImage(const Bitmap& original, const AnalysisOptions& options) {
  CheckAnalysable(original);
  RatioResult result;
  BytePlane smoothed;
  if (options.reference) {
    result.colour = SplitColour(original);
    const std::int64_t pixels = std::int64_t{original.Width()} * original.Height();
    const float threshold = RatioThreshold(HistogramOfRatios(result.colour), pixels);
    smoothed = SmoothMappedRatios(MapRatios(result.colour, threshold));
  } else {
    SplitAndMapped split = FastSplitAndMappedRatios(original, options.threads);
    result.colour = std::move(split.colour);
    smoothed = FastSmoothMappedRatios(split.mapped, options.threads);
  }
  // Every row is copied in whole.
  result.ratio = Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Indexed8);
  // Row by row: copied byte by byte, each through Row(), this serial step
  // took 8 ms at 12 megapixels.
  for (int y = 0; y < smoothed.Height(); ++y) std::copy_n(smoothed.Row(y), smoothed.Width(), result.ratio.Row(y));
  return result;
}

}  // namespace sd
