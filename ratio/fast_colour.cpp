#include "ratio/fast_colour.h"

#include <algorithm>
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

// Without the vector kernels. The hue in double precision is within 2^-44 of
// the extended one (atan2 within an ulp, its arguments within 2^-53, the
// scaling a few roundings). Where that margin could change the float or the
// integer part, the extended-precision hue decides (one pixel in millions;
// atan2 in double is 4x faster than in extended precision). Stores the
// truncated hue and counts the histogram's ratio.
void RatioRowScalar(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, int width,
                    std::uint8_t* wholeHue, RatioHistogram& histogram) {
  for (int x = 0; x < width; ++x) {
    const PixelHue pixel = ColourComponents(red[x], green[x], blue[x]);
    constexpr double kPi = std::numbers::pi;
    const double angle = std::atan2(static_cast<double>(pixel.v2), static_cast<double>(pixel.v1) + 0.00001);
    const double hue = (angle + kPi) * 255 * (1 / (2 * kPi));
    constexpr double kMargin = 0x1p-40;
    float hueFloat = static_cast<float>(hue);
    int hueWhole = static_cast<int>(hue);
    if (static_cast<float>(hue - kMargin) != static_cast<float>(hue + kMargin) ||
        std::trunc(hue - kMargin) != std::trunc(hue + kMargin)) {
      const long double exact = HueOf(pixel.v1, pixel.v2);
      hueFloat = static_cast<float>(exact);
      hueWhole = static_cast<int>(exact);
    }
    wholeHue[x] = static_cast<std::uint8_t>(hueWhole);
    // A float over I + 1 (at most 26 bits): the double quotient rounds to
    // the same float as the extended one, and + 0.5 is exact in double for
    // the ratios that can round up.
    const float ratio = static_cast<float>(hueFloat / (static_cast<double>(pixel.intensity) + 1));
    const long long bin = static_cast<long long>(static_cast<double>(ratio) + 0.5);
    ++histogram[bin < 0 ? 0 : bin > 255 ? 255 : bin];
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

// The mapping's ratio depends only on the truncated hue h and the channel
// sum s (which decides I): TruncatedHueRatio of every pair, at h * kSums + s.
constexpr int kSums = 3 * 255 + 1;
constexpr int kPairs = 256 * kSums;

const std::vector<float>& MappingRatios() {
  static const std::vector<float> ratios = [] {
    std::vector<float> table(kPairs);
    for (int sum = 0; sum < kSums; ++sum) {
      // I + 1 (at most 26 bits) is exact in double, and a whole number of 8
      // bits over it rounds to the same float from double as from extended.
      const double divisor = static_cast<double>(ColourComponents(static_cast<float>(sum), 0, 0).intensity) + 1;
      for (int hue = 0; hue < 256; ++hue) table[hue * kSums + sum] = static_cast<float>(hue / divisor);
    }
    return table;
  }();
  return ratios;
}

// Rows a worker takes at a time in the passes below.
constexpr int kColourChunk = 64;

// The truncated hue of every pixel, then its level looked up by its channel
// sum: the mapping's ratio waits for the threshold in the output bytes
// instead of a float plane (the stage 1.4x faster: no float plane to fill, no
// exp per pixel).
// fillRow(y, wholeHue, histogram) stores the truncated hues of row y and
// counts the histogram's ratios; `colour` is read after all rows are filled.
// The invalid pixels of `valid` are counted with every other and taken out
// after: the rows stay free of tests, and a plain picture pays nothing.
template <typename FillRow>
BytePlane MapAfterHistogram(const ColourPlanes& colour, int width, int height, int threads,
                            const ValidityPlane& valid, FillRow fillRow) {
  const int bands = ThreadCount(threads);
  // fillRow and the level pass write every element.
  BytePlane mapped = BytePlane::Unfilled(width, height);
  std::vector<RatioHistogram> histograms(bands, RatioHistogram{});
  // Ranges taken in turn, each worker counting into its own histogram.
  ForEachRowChunk(height, bands, kColourChunk, [&](int worker, int first, int last) {
    for (int y = first; y < last; ++y) fillRow(y, mapped.Row(y), histograms[worker]);
  });
  RatioHistogram histogram{};
  for (const RatioHistogram& part : histograms)
    for (int i = 0; i < 256; ++i) histogram[i] += part[i];
  const RatioHistogram invalid = HistogramOfRatios(colour, valid, false);
  for (int i = 0; i < 256; ++i) histogram[i] -= invalid[i];
  std::vector<std::uint8_t> levels = MappingLevels(RatioThreshold(histogram, CountValid(valid, width, height)));
  levels.resize(kPairs + 3);  // the vector look-up reads 4 bytes
  const bool vectors = fast::HaveVectorKernels();
  ForEachRowChunk(height, bands, kColourChunk, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* red = colour.red.Row(y);
      const std::uint8_t* green = colour.green.Row(y);
      const std::uint8_t* blue = colour.blue.Row(y);
      std::uint8_t* out = mapped.Row(y);
      if (vectors) {  // 16 look-ups at a time: the stage 1.05x faster
        fast::LevelRow(red, green, blue, width, levels.data(), out);
      } else {
        for (int x = 0; x < width; ++x) out[x] = levels[out[x] * kSums + red[x] + green[x] + blue[x]];
      }
    }
  });
  return mapped;
}

}  // namespace

std::vector<std::uint8_t> MappingLevels(float threshold) {
  const std::vector<float>& ratios = MappingRatios();
  std::vector<std::uint8_t> levels(kPairs);
  if (fast::HaveVectorKernels()) {
    fast::MapRatioRow(ratios.data(), kPairs, threshold, levels.data());
  } else {
    for (int i = 0; i < kPairs; ++i) levels[i] = FastMapRatio(ratios[i], threshold);
  }
  return levels;
}

BytePlane FastMappedRatios(const ColourPlanes& colour, int threads, const ValidityPlane& valid) {
  const bool vectors = fast::HaveVectorKernels();
  const int width = colour.red.Width();
  return MapAfterHistogram(colour, width, colour.red.Height(), threads, valid,
                           [&](int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
                             const std::uint8_t* red = colour.red.Row(y);
                             const std::uint8_t* green = colour.green.Row(y);
                             const std::uint8_t* blue = colour.blue.Row(y);
                             if (vectors) {
                               fast::RatioRowFromPlanes(red, green, blue, width, wholeHue, histogram);
                             } else {
                               RatioRowScalar(red, green, blue, width, wholeHue, histogram);
                             }
                           });
}

SplitAndMapped FastSplitAndMappedRatios(const Bitmap& picture, int threads, const ValidityPlane& valid) {
  if (!fast::HaveVectorKernels()) {
    SplitAndMapped result{SplitColour(picture), {}};
    result.mapped = FastMappedRatios(result.colour, threads, valid);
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
  // Every row is written whole.
  SplitAndMapped result{
      {BytePlane::Unfilled(width, height), BytePlane::Unfilled(width, height), BytePlane::Unfilled(width, height)},
      {}};
  ColourPlanes& colour = result.colour;
  result.mapped = MapAfterHistogram(colour, width, height, threads, valid,
                                    [&](int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
                                      fast::RatioRowFromPicture(picture.Row(y), lookUp, width, colour.red.Row(y),
                                                                colour.green.Row(y), colour.blue.Row(y), wholeHue,
                                                                histogram);
                                    });
  return result;
}

RowRatios::RowRatios(int width)
    : width_(width), vectors_(fast::HaveVectorKernels()), red_(width), green_(width), blue_(width), hue_(width) {}

void RowRatios::Count(const std::uint8_t* bgr, RatioHistogram& histogram) { HuesOf(bgr, hue_.data(), histogram); }

void RowRatios::HuesOf(const std::uint8_t* bgr, std::uint8_t* wholeHue, RatioHistogram& histogram) {
  if (vectors_) {
    fast::RatioRowFromPicture(bgr, nullptr, width_, red_.data(), green_.data(), blue_.data(), wholeHue, histogram);
    return;
  }
  for (int x = 0; x < width_; ++x) {
    blue_[x] = bgr[3 * x];
    green_[x] = bgr[3 * x + 1];
    red_[x] = bgr[3 * x + 2];
  }
  RatioRowScalar(red_.data(), green_.data(), blue_.data(), width_, wholeHue, histogram);
}

void RowRatios::SetThreshold(float threshold) {
  levels_ = MappingLevels(threshold);
  levels_.resize(kPairs + 3);  // the vector look-up reads 4 bytes
}

void RowRatios::Map(const std::uint8_t* bgr, std::uint8_t* out) {
  RatioHistogram uncounted{};
  HuesOf(bgr, out, uncounted);
  if (vectors_) {
    fast::LevelRow(red_.data(), green_.data(), blue_.data(), width_, levels_.data(), out);
  } else {
    for (int x = 0; x < width_; ++x) out[x] = levels_[out[x] * kSums + red_[x] + green_[x] + blue_[x]];
  }
}

}  // namespace sd
