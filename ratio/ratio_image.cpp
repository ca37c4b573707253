/*
 * Computes the ratio image by running whole-plane stages in sequence: the inputs are checked, the
 * channels split, the ratios counted into a histogram, a threshold drawn from it, every ratio
 * mapped to a byte and the byte plane smoothed. Each stage reads what an earlier one returned, so
 * their order is fixed.
 */
#include "ratio/ratio_image.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/row_pointers.h"
#include "ratio/anisotropic_smooth.h"
#include "ratio/colour_ratio.h"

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
  // Half of a 9-tap kernel is 4 and each side must exceed it, so 4 is refused and 5 passes. The
  // message spells out the 5 and has to change with the constant.
  if (width < kSmallestSide || height < kSmallestSide) {
    throw PictureSizeError("The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is too small for the ratio image, which needs at least 5 x 5 pixels");
  }
}

BytePlane SmoothMappedRatios(const BytePlane& mapped) {
  STRUCTURE_ANISOTROPIC_SMOOTH<unsigned char, unsigned char> smoothing;
  smoothing.SetRadius(kSmoothingRadius);
  // Rows come before columns here, while the plane's constructor below takes the width first.
  smoothing.Run(RowPointers(mapped).data(), mapped.Height(), mapped.Width());
  BytePlane smoothed(mapped.Width(), mapped.Height());
  for (int y = 0; y < smoothed.Height(); ++y)
    for (int x = 0; x < smoothed.Width(); ++x) smoothed.Row(y)[x] = smoothing.Result.Data[y][x];
  return smoothed;
}

void RequireRatioImageInputs(const Bitmap& original, const ValidityPlane& valid) {
  CheckAnalysable(original);
  RequireValidityOfSize(valid, original.Width(), original.Height());
}

RatioResult StraightforwardRatioImage(const Bitmap& original, const ValidityPlane& valid) {
  RequireRatioImageInputs(original, valid);
  RatioResult result;
  result.ratio = Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Indexed8);
  result.colour = SplitColour(original);
  // Leaves out the invalid pixels as the histogram does, so that the 95 % point is a share of the
  // pixels counted.
  const std::int64_t pixels = CountValid(valid, original.Width(), original.Height());
  const float threshold = RatioThreshold(HistogramOfRatios(result.colour, valid), pixels);
  const BytePlane smoothed = SmoothMappedRatios(MapRatios(result.colour, threshold));
  for (int y = 0; y < smoothed.Height(); ++y) std::copy_n(smoothed.Row(y), smoothed.Width(), result.ratio.Row(y));
  return result;
}

}  // namespace sd
