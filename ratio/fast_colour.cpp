#include "ratio/fast_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/parallel_rows.h"
#include "ratio/fast_colour_kernels.h"

namespace sd {
namespace {

// Without the vector kernels. The hue in double precision is within 2^-44 of
// the extended one (atan2 within an ulp, its arguments within 2^-53, the
// scaling a few roundings). Where that margin could change the float or the
// integer part, the extended-precision hue decides (one pixel in millions;
// atan2 in double is much faster than in extended precision). Stores the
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

// Levels of the truncated hues in out[0..width) by the row's channel sums,
// through `levels` (MappingLevels).
void LevelsOfRow(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, int width,
                 const std::uint8_t* levels, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) out[x] = levels[out[x] * kSums + red[x] + green[x] + blue[x]];
}

// The channels of one row of a picture into red, green and blue[0..width):
// `row` holds width pixels of 3 bytes (blue, green, red) when `lookUp` is
// null, else palette indices into lookUp (blue | green << 8 | red << 16).
void SplitRow(const std::uint8_t* row, const std::uint32_t* lookUp, int width, std::uint8_t* red,
              std::uint8_t* green, std::uint8_t* blue) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t colour = lookUp ? lookUp[row[x]] : row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    blue[x] = static_cast<std::uint8_t>(colour);
    green[x] = static_cast<std::uint8_t>(colour >> 8);
    red[x] = static_cast<std::uint8_t>(colour >> 16);
  }
}

// The truncated hues of one row of a picture (read as SplitRow reads it)
// into wholeHue, its ratios counted in `histogram`, its channels left in red,
// green and blue.
void HuesOfRow(const std::uint8_t* row, const std::uint32_t* lookUp, int width, bool vectors, std::uint8_t* red,
               std::uint8_t* green, std::uint8_t* blue, std::uint8_t* wholeHue, RatioHistogram& histogram) {
  if (vectors) {
    fast::RatioRowFromPicture(row, lookUp, width, red, green, blue, wholeHue, histogram);
  } else {
    SplitRow(row, lookUp, width, red, green, blue);
    RatioRowScalar(red, green, blue, width, wholeHue, histogram);
  }
}

// Scratch rows of one worker: a row's channels, split.
struct ChannelRows {
  std::vector<std::uint8_t> red, green, blue;
  explicit ChannelRows(int width) : red(width), green(width), blue(width) {}
};

}  // namespace

std::array<std::uint32_t, 256> PackedPalette(const Bitmap& picture) {
  std::array<std::uint32_t, 256> packed;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = picture.Palette().entries[i];
    packed[i] = entry.blue | entry.green << 8 | static_cast<std::uint32_t>(entry.red) << 16;
  }
  return packed;
}

std::vector<std::uint8_t> MappingLevels(float threshold, Engine engine) {
  const std::vector<float>& ratios = MappingRatios();
  std::vector<std::uint8_t> levels(kPairs + 3);
  if (UsesAvx512(engine)) {
    fast::MapRatioRow(ratios.data(), kPairs, threshold, levels.data());
  } else {
    for (int i = 0; i < kPairs; ++i) levels[i] = FastMapRatio(ratios[i], threshold);
  }
  return levels;
}

// Each worker counts into its own histogram, ranges of rows taken in turn.
void CountHueRatios(const PictureRows& picture, RowRange band, RowsView hues, const ColourRows* colour,
                    WideRatioHistogram& histogram, const AnalysisOptions& how) {
  const int workers = ThreadCount(how.threads);
  const bool vectors = UsesAvx512(how.engine);
  std::vector<RatioHistogram> counts(workers, RatioHistogram{});
  std::vector<ChannelRows> scratch(colour ? 0 : workers, ChannelRows(picture.width));
  ForEachRowChunk(band.Count(), workers, kColourChunk, [&](int worker, int from, int to) {
    for (int y = band.first + from; y < band.first + to; ++y) {
      std::uint8_t* red = colour ? colour->red[y] : scratch[worker].red.data();
      std::uint8_t* green = colour ? colour->green[y] : scratch[worker].green.data();
      std::uint8_t* blue = colour ? colour->blue[y] : scratch[worker].blue.data();
      HuesOfRow(picture.pixels[y], picture.palette, picture.width, vectors, red, green, blue, hues[y], counts[worker]);
    }
  });
  for (const RatioHistogram& part : counts)
    for (int i = 0; i < 256; ++i) histogram[i] += part[i];
}

// Every pixel was counted, so that the rows stayed free of tests: a picture
// with data everywhere pays nothing here.
std::int64_t LeaveOutPixelsWithoutData(const PictureRows& picture, RowRange band, RowsView validity,
                                       WideRatioHistogram& histogram) {
  const std::int64_t pixels = std::int64_t{band.Count()} * picture.width;
  if (validity.Empty()) return pixels;
  std::int64_t without = 0;
  ChannelRows row(picture.width);
  for (int y = band.first; y < band.last; ++y) {
    const std::uint8_t* valid = validity[y];
    if (std::find(valid, valid + picture.width, 0) == valid + picture.width) continue;
    SplitRow(picture.pixels[y], picture.palette, picture.width, row.red.data(), row.green.data(), row.blue.data());
    for (int x = 0; x < picture.width; ++x) {
      if (valid[x]) continue;
      ++without;
      --histogram[RatioBin(TransformColour(row.red[x], row.green[x], row.blue[x]))];
    }
  }
  return pixels - without;
}

void MapHueRatios(const PictureRows& picture, RowRange band, const std::vector<std::uint8_t>& levels, RowsView hues,
                  const AnalysisOptions& how) {
  const int workers = ThreadCount(how.threads);
  const bool vectors = UsesAvx512(how.engine);
  std::vector<ChannelRows> scratch(vectors ? 0 : workers, ChannelRows(picture.width));
  ForEachRowChunk(band.Count(), workers, kColourChunk, [&](int worker, int from, int to) {
    for (int y = band.first + from; y < band.first + to; ++y) {
      if (vectors) {
        fast::LevelRowFromPicture(picture.pixels[y], picture.palette, picture.width, levels.data(), hues[y]);
        continue;
      }
      ChannelRows& row = scratch[worker];
      SplitRow(picture.pixels[y], picture.palette, picture.width, row.red.data(), row.green.data(), row.blue.data());
      LevelsOfRow(row.red.data(), row.green.data(), row.blue.data(), picture.width, levels.data(), hues[y]);
    }
  });
}

}  // namespace sd
