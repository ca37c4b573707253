#include "ratio/ratio_image.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/row_pointers.h"
#include "ratio/anisotropic_smooth.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"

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

// The rows of a picture, for the smoothing to write straight into: no plane
// copied after on one thread.
std::vector<std::uint8_t*> RatioRows(Bitmap& ratio) {
  std::vector<std::uint8_t*> rows(ratio.Height());
  for (int y = 0; y < ratio.Height(); ++y) rows[y] = ratio.Row(y);
  return rows;
}

// The ratio image of a width x height picture whose rows map(rows) maps
// into the given rows (each with the smoothing's spare bytes around it), so
// that the smoothing needs no padded copy.
template <typename Map>
Bitmap SmoothedRatioImage(int width, int height, int threads, Map map) {
  BytePlane padded = BytePlane::Unfilled(width + 2 * kSmoothingPad, height);  // rows written whole, then mirrored
  std::vector<std::uint8_t*> mapped(height);
  for (int y = 0; y < height; ++y) mapped[y] = padded.Row(y) + kSmoothingPad;
  map(mapped.data());
  // Every row is written in whole.
  Bitmap ratio = Bitmap::Unfilled(width, height, PixelFormat::Indexed8);
  SmoothPaddedRowsInto(mapped.data(), height, width, threads, RatioRows(ratio).data());
  return ratio;
}

}  // namespace

RatioResult RatioImage(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& options) {
  CheckAnalysable(original);
  RequireValidityOfSize(valid, original.Width(), original.Height());
  RatioResult result;
  if (options.engine == Engine::kStraightforward) {
    result.ratio = Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Indexed8);
    result.colour = SplitColour(original);
    const std::int64_t pixels = CountValid(valid, original.Width(), original.Height());
    const float threshold = RatioThreshold(HistogramOfRatios(result.colour, valid), pixels);
    const BytePlane smoothed = SmoothMappedRatios(MapRatios(result.colour, threshold));
    for (int y = 0; y < smoothed.Height(); ++y) std::copy_n(smoothed.Row(y), smoothed.Width(), result.ratio.Row(y));
  } else {
    SplitAndMapped split = FastSplitAndMappedRatios(original, options.threads, valid);
    result.colour = std::move(split.colour);
    // Every row is written in whole.
    result.ratio = Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Indexed8);
    FastSmoothMappedRatiosInto(split.mapped, options.threads, RatioRows(result.ratio).data());
  }
  return result;
}

Bitmap RatioImageWithoutColour(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& options) {
  if (options.engine == Engine::kStraightforward) return RatioImage(original, valid, options).ratio;
  CheckAnalysable(original);
  RequireValidityOfSize(valid, original.Width(), original.Height());
  return SmoothedRatioImage(original.Width(), original.Height(), options.threads, [&](std::uint8_t* const* mapped) {
    FastMappedRatiosOfPictureInto(original, options.threads, valid, mapped);
  });
}

Bitmap RatioImageWhileMaking(const Bitmap& original, const std::function<void(int, int)>& makeRows,
                             const AnalysisOptions& options) {
  CheckAnalysable(original);
  // One thread means one: the rows are made first.
  if (original.Format() != PixelFormat::Bgr24 || options.engine == Engine::kStraightforward || ThreadCount(options.threads) < 2) {
    makeRows(0, original.Height());
    return RatioImageWithoutColour(original, ValidityPlane{}, options);
  }
  return SmoothedRatioImage(original.Width(), original.Height(), options.threads, [&](std::uint8_t* const* mapped) {
    FastMappedRatiosWhileMaking(original, makeRows, options.threads, mapped);
  });
}

}  // namespace sd
