#include "ratio/ratio_image.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
  if (original.Empty()) throw PictureSizeError("There is no picture to compute the ratio image of");
  CheckRatioImageSize(original.Width(), original.Height());
}

}  // namespace

void CheckRatioImageSize(int width, int height) {
  if (width < kSmallestSide || height < kSmallestSide) {
    throw PictureSizeError("The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is too small for the ratio image, which needs at least 5 x 5 pixels");
  }
}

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
  return RatioImage(original, ValidityPlane{}, options);
}

namespace {

// The smoothed ratios of `mapped` straight into the ratio picture's rows, with
// no plane copied after on one thread.
Bitmap SmoothedRatioPicture(const BytePlane& mapped, int threads) {
  // Every row is written in whole.
  Bitmap ratio = Bitmap::Unfilled(mapped.Width(), mapped.Height(), PixelFormat::Indexed8);
  std::vector<std::uint8_t*> rows(mapped.Height());
  for (int y = 0; y < mapped.Height(); ++y) rows[y] = ratio.Row(y);
  FastSmoothMappedRatiosInto(mapped, threads, rows.data());
  return ratio;
}

}  // namespace

RatioResult RatioImage(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& options) {
  CheckAnalysable(original);
  RequireValidityOfSize(valid, original.Width(), original.Height());
  RatioResult result;
  if (options.reference) {
    result.ratio = Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Indexed8);
    result.colour = SplitColour(original);
    const std::int64_t pixels = CountValid(valid, original.Width(), original.Height());
    const float threshold = RatioThreshold(HistogramOfRatios(result.colour, valid), pixels);
    const BytePlane smoothed = SmoothMappedRatios(MapRatios(result.colour, threshold));
    for (int y = 0; y < smoothed.Height(); ++y) std::copy_n(smoothed.Row(y), smoothed.Width(), result.ratio.Row(y));
  } else {
    SplitAndMapped split = FastSplitAndMappedRatios(original, options.threads, valid);
    result.colour = std::move(split.colour);
    result.ratio = SmoothedRatioPicture(split.mapped, options.threads);
  }
  return result;
}

Bitmap RatioImageWithoutColour(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& options) {
  if (options.reference) return RatioImage(original, valid, options).ratio;
  CheckAnalysable(original);
  RequireValidityOfSize(valid, original.Width(), original.Height());
  return SmoothedRatioPicture(FastMappedRatiosOfPicture(original, options.threads, valid), options.threads);
}

}  // namespace sd
