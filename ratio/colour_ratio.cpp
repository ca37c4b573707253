/*
 * Computes the ratio image pixel by pixel in extended precision. Channels become intensity and
 * hue, hue over intensity + 1 is counted in 256 bins, the bins give a threshold, and a Gaussian
 * below that threshold turns ratios into gray levels. Counting and mapping are separate passes
 * that each repeat the colour transform. The counts use the hue as a float, the levels the hue
 * truncated. The fast versions call ColourComponents, HueOf and MapRatio for their tables and
 * doubtful roundings, so a changed result here must be matched there.
 */
#include "ratio/colour_ratio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sd {
namespace {

// The four chromatic coefficients all come from 2.449, sqrt(6) cut to three
// decimals, evaluated as doubles.
constexpr double kThird = 1.0 / 3;
constexpr double kC1 = 2.449 / 6;
// Doubling is exact in binary, so the terms of v1 cancel to exactly 0 for a gray pixel.
constexpr double kTwoC1 = 2 * (2.449 / 6);
constexpr double kC2 = 1 / 2.449;
constexpr double kTwoC2 = 2 * (1 / 2.449);
constexpr double kPi = std::numbers::pi;

// Calls visit(x, y, pixel) for every pixel, rows outer.
template <typename Visit>
void ForEachPixelHue(const ColourPlanes& colour, Visit visit) {
  // Red's size bounds all three planes, so green and blue must be at least as large.
  for (int y = 0; y < colour.red.Height(); ++y) {
    const std::uint8_t* red = colour.red.Row(y);
    const std::uint8_t* green = colour.green.Row(y);
    const std::uint8_t* blue = colour.blue.Row(y);
    for (int x = 0; x < colour.red.Width(); ++x) visit(x, y, TransformColour(red[x], green[x], blue[x]));
  }
}

}  // namespace

PixelHue ColourComponents(float red, float green, float blue) {
  // In extended precision the products of whole-number channels and double constants are exact,
  // which leaves the cast to float as the one rounding. The fast tables rely on this when they
  // pass a channel sum or a negative difference as red.
  const long double r = red, g = green, b = blue;
  PixelHue pixel;
  pixel.intensity = static_cast<float>(r * kThird + g * kThird + b * kThird);
  pixel.v1 = static_cast<float>(r * -kC1 - g * kC1 + b * kTwoC1);
  pixel.v2 = static_cast<float>(r * kC2 - g * kTwoC2);
  return pixel;
}

long double HueOf(float v1, float v2) {
  // Gray 100 has v1 = 0 and v2 = -40.8, so the angle is about -pi/2 and the hue about 63.75; black
  // gives angle 0 and hue about 127.5.
  const long double angle = std::atan2(static_cast<long double>(v2), static_cast<long double>(v1) + 0.00001);
  return (angle + kPi) * 255 * (1 / (2 * kPi));
}

PixelHue TransformColour(float red, float green, float blue) {
  PixelHue pixel = ColourComponents(red, green, blue);
  pixel.hue = HueOf(pixel.v1, pixel.v2);
  return pixel;
}

float HueRatio(const PixelHue& pixel) {
  const float hue = static_cast<float>(pixel.hue);
  // The + 1 keeps black from dividing by zero: its ratio is 127.5 / 1, counted in bin 128, while
  // TruncatedHueRatio gives 127.
  return static_cast<float>(hue / (static_cast<long double>(pixel.intensity) + 1));
}

float TruncatedHueRatio(const PixelHue& pixel) {
  const long long hue = static_cast<long long>(pixel.hue);
  return static_cast<float>(hue / (static_cast<long double>(pixel.intensity) + 1));
}

namespace {

void CountRatio(const PixelHue& pixel, RatioHistogram& histogram) { ++histogram[RatioBin(pixel)]; }

template <typename Histogram>
float ThresholdAt95Percent(const Histogram& histogram, std::int64_t pixels) {
  const std::int64_t wanted = CountAt95Percent(pixels);
  std::int64_t counted = 0;
  int bin = 0;
  // Bin 255 is never added: running out of the loop already leaves bin at 255. With no pixels
  // wanted, bin 0 stops it at once and the threshold is 0.5.
  for (; bin < 255; ++bin) {
    counted += histogram[bin];
    if (counted >= wanted) break;
  }
  // Bin k holds ratios from k - 0.5 up to k + 0.5, so this is the bin's upper edge.
  return static_cast<float>(bin + 0.5);
}

}  // namespace

int RatioBin(const PixelHue& pixel) {
  // The ratio is at most 255 (hue <= 255, I + 1 >= 1); the clamp only
  // guards the array.
  const long long bin = static_cast<long long>(static_cast<long double>(HueRatio(pixel)) + 0.5);
  return static_cast<int>(std::clamp(bin, 0LL, 255LL));
}

RatioHistogram HistogramOfRatios(const ColourPlanes& colour) {
  RatioHistogram histogram{};
  ForEachPixelHue(colour, [&](int, int, const PixelHue& pixel) { CountRatio(pixel, histogram); });
  return histogram;
}

RatioHistogram HistogramOfRatios(const ColourPlanes& colour, const ValidityPlane& valid, bool counted) {
  if (valid.Empty()) return counted ? HistogramOfRatios(colour) : RatioHistogram{};
  RatioHistogram histogram{};
  for (int y = 0; y < colour.red.Height(); ++y) {
    for (int x = 0; x < colour.red.Width(); ++x) {
      // The two values of `counted` split the pixels without overlap, so FastMappedRatios can
      // subtract the invalid histogram from that of all pixels.
      if ((valid[y][x] != 0) != counted) continue;
      CountRatio(TransformColour(colour.red[y][x], colour.green[y][x], colour.blue[y][x]), histogram);
    }
  }
  return histogram;
}

std::int64_t CountAt95Percent(std::int64_t pixels) {
  // For 20 pixels the product stays just under 19 and truncates to 18.
  return static_cast<std::int64_t>(static_cast<long double>(0.95) * pixels);
}

float RatioThreshold(const RatioHistogram& histogram, std::int64_t pixels) {
  return ThresholdAt95Percent(histogram, pixels);
}

float RatioThreshold(const WideRatioHistogram& histogram, std::int64_t pixels) {
  return ThresholdAt95Percent(histogram, pixels);
}

std::uint8_t MapRatio(float ratio, float threshold) {
  if (ratio > threshold) return 255;
  const long double d = static_cast<long double>(ratio) - threshold;
  // At the threshold this is 255; 5 below it, 255 exp(-1) = 93.8 gives 93, and 12 below gives 0.
  return static_cast<std::uint8_t>(static_cast<long long>(255 * std::exp(-(d * d) / 25.0)));
}

BytePlane MapRatios(const ColourPlanes& colour, float threshold) {
  BytePlane mapped(colour.red.Width(), colour.red.Height());
  ForEachPixelHue(colour, [&](int x, int y, const PixelHue& pixel) {
    mapped.Row(y)[x] = MapRatio(TruncatedHueRatio(pixel), threshold);
  });
  return mapped;
}

ColourPlanes SplitColour(const Bitmap& picture) {
  const int width = picture.Width();
  const int height = picture.Height();
  ColourPlanes colour{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height)};
  const auto& palette = picture.Palette().entries;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = picture.Row(y);
    std::uint8_t* red = colour.red.Row(y);
    std::uint8_t* green = colour.green.Row(y);
    std::uint8_t* blue = colour.blue.Row(y);
    for (int x = 0; x < width; ++x) {
      if (picture.Format() == PixelFormat::Bgr24) {
        blue[x] = row[3 * x];
        green[x] = row[3 * x + 1];
        red[x] = row[3 * x + 2];
      } else {
        // Every format other than Bgr24 is read as one palette index per pixel.
        const PaletteEntry& entry = palette[row[x]];
        blue[x] = entry.blue;
        green[x] = entry.green;
        red[x] = entry.red;
      }
    }
  }
  return colour;
}

}  // namespace sd
