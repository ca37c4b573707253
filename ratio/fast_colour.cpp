#include "ratio/fast_colour.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "ratio/analysis_options.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour_kernels.h"
#include "ratio/fast_smooth_kernels.h"
#include "ratio/parallel_rows.h"

namespace sd {
namespace {

// The two ratios of one pixel: the histogram's (from the hue as a float) and
// the mapping's (from the truncated hue).
struct PixelRatios {
  float histogram;
  float mapping;
};

// Without the vector kernels. The hue in double precision is within 2^-44 of
// the extended one (atan2 within an ulp, its arguments within 2^-53, the
// scaling a few roundings). Where that margin could change the float or the
// integer part, the extended-precision hue decides (one pixel in millions;
// atan2 in double is 4x faster than in extended precision).
PixelRatios RatiosOf(float red, float green, float blue) {
  const PixelHue pixel = ColourComponents(red, green, blue);
  constexpr double kPi = std::numbers::pi;
  const double angle = std::atan2(static_cast<double>(pixel.v2), static_cast<double>(pixel.v1) + 0.00001);
  const double hue = (angle + kPi) * 255 * (1 / (2 * kPi));
  constexpr double kMargin = 0x1p-40;
  float hueFloat = static_cast<float>(hue);
  double hueWhole = std::trunc(hue);
  if (static_cast<float>(hue - kMargin) != static_cast<float>(hue + kMargin) ||
      std::trunc(hue - kMargin) != std::trunc(hue + kMargin)) {
    const long double exact = HueOf(pixel.v1, pixel.v2);
    hueFloat = static_cast<float>(exact);
    hueWhole = static_cast<double>(static_cast<long long>(exact));
  }
  // A float (or an integer of 8 bits) over I + 1 (at most 26 bits): the
  // double quotient rounds to the same float as the extended one.
  const double divisor = static_cast<double>(pixel.intensity) + 1;
  return {static_cast<float>(hueFloat / divisor), static_cast<float>(hueWhole / divisor)};
}

void RatioRowScalar(const float* red, const float* green, const float* blue, int width, float* mappingRatio,
                    RatioHistogram& histogram) {
  for (int x = 0; x < width; ++x) {
    const PixelRatios ratios = RatiosOf(red[x], green[x], blue[x]);
    // ratio + 0.5 is exact in double for the ratios that can round up.
    const long long bin = static_cast<long long>(static_cast<double>(ratios.histogram) + 0.5);
    ++histogram[bin < 0 ? 0 : bin > 255 ? 255 : bin];
    mappingRatio[x] = ratios.mapping;
  }
}

// MapRatio in double precision, checked: the value 255 exp(-d^2 / 25) is
// within 2^-40 of the extended one for the arguments that matter (exp of
// 0..-5.6 where the result is at least 1); near a whole number the extended
// computation decides.
std::uint8_t FastMapRatio(float ratio, float threshold) {
  if (ratio > threshold) return 255;
  const double d = static_cast<double>(ratio) - threshold;  // exact
  const double value = 255 * std::exp(-(d * d) / 25.0);
  const double margin = value * 0x1p-40;
  if (std::trunc(value - margin) != std::trunc(value + margin)) return MapRatio(ratio, threshold);
  return static_cast<std::uint8_t>(static_cast<long long>(value));
}

// The mapping of every pixel once the histogram is complete. fillRow(y,
// mappingRatio, histogram) stores the mapping's ratios of row y and counts
// the histogram's.
template <typename FillRow>
BytePlane MapAfterHistogram(int width, int height, int threads, bool vectors, FillRow fillRow) {
  const int bands = ThreadCount(threads);
  // The mapping's ratio of every pixel waits for the threshold here (4
  // bytes a pixel, freed before the smoothing).
  FloatPlane mappingRatio(width, height);
  std::vector<RatioHistogram> histograms(bands, RatioHistogram{});
  ForEachRowBand(height, bands, [&](int band, int first, int last) {
    for (int y = first; y < last; ++y) fillRow(y, mappingRatio.Row(y), histograms[band]);
  });
  RatioHistogram histogram{};
  for (const RatioHistogram& part : histograms)
    for (int i = 0; i < 256; ++i) histogram[i] += part[i];
  const float threshold = RatioThreshold(histogram, std::int64_t{width} * height);

  BytePlane mapped(width, height);
  ForEachRowBand(height, bands, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const float* ratio = mappingRatio.Row(y);
      std::uint8_t* out = mapped.Row(y);
      if (vectors) {
        fast::MapRatioRow(ratio, width, threshold, out);
      } else {
        for (int x = 0; x < width; ++x) out[x] = FastMapRatio(ratio[x], threshold);
      }
    }
  });
  return mapped;
}

}  // namespace

BytePlane FastMappedRatios(const ColourPlanes& colour, int threads) {
  const bool vectors = fast::HaveVectorKernels();
  return MapAfterHistogram(colour.red.Width(), colour.red.Height(), threads, vectors,
                           [&](int y, float* mappingRatio, RatioHistogram& histogram) {
                             const float* red = colour.red.Row(y);
                             const float* green = colour.green.Row(y);
                             const float* blue = colour.blue.Row(y);
                             if (vectors) {
                               fast::RatioRowFromPlanes(red, green, blue, colour.red.Width(), mappingRatio, histogram);
                             } else {
                               RatioRowScalar(red, green, blue, colour.red.Width(), mappingRatio, histogram);
                             }
                           });
}

SplitAndMapped FastSplitAndMappedRatios(const Bitmap& picture, int threads) {
  if (!fast::HaveVectorKernels()) {
    SplitAndMapped result{SplitColour(picture), {}};
    result.mapped = FastMappedRatios(result.colour, threads);
    return result;
  }
  const int width = picture.Width();
  const int height = picture.Height();
  std::uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = picture.Palette().entries[i];
    palette[i] = entry.blue | entry.green << 8 | static_cast<std::uint32_t>(entry.red) << 16;
  }
  const std::uint32_t* lookUp = picture.Format() == PixelFormat::Indexed8 ? palette : nullptr;
  SplitAndMapped result{{FloatPlane(width, height), FloatPlane(width, height), FloatPlane(width, height)}, {}};
  ColourPlanes& colour = result.colour;
  result.mapped = MapAfterHistogram(width, height, threads, true,
                                    [&](int y, float* mappingRatio, RatioHistogram& histogram) {
                                      fast::RatioRowFromPicture(picture.Row(y), lookUp, width, colour.red.Row(y),
                                                                colour.green.Row(y), colour.blue.Row(y), mappingRatio,
                                                                histogram);
                                    });
  return result;
}

}  // namespace sd
