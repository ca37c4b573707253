// The per-pixel stages of the ratio image: the colour transform to intensity
// and hue, the histogram of hue-to-intensity ratios, its 95 % threshold and
// the Gaussian mapping of every ratio to a gray level.
#pragma once

#include <array>
#include <cstdint>

#include "core/bitmap.h"
#include "core/plane.h"
#include "core/validity.h"
#include "ratio/ratio_image.h"

namespace sd {

// The colour transform of one pixel.
struct PixelHue {
  float intensity = 0;   // I = (R + G + B) / 3
  float v1 = 0;          // chromatic components from sqrt(6) taken as 2.449:
  float v2 = 0;          // V1 = (2B - R - G) 2.449 / 6, V2 = (R - 2G) / 2.449
  long double hue = 0;   // atan2(V2, V1 + 0.00001) scaled from -pi..pi to 0..255,
                         // unrounded (extended precision)
};

// Red, green and blue are 0..255 (integral values).
PixelHue TransformColour(float red, float green, float blue);
// The parts of TransformColour: intensity, v1 and v2 (hue left 0), and the
// unrounded hue of v1 and v2.
PixelHue ColourComponents(float red, float green, float blue);
long double HueOf(float v1, float v2);

// The ratio the histogram counts: the hue stored as a float, over I + 1.
float HueRatio(const PixelHue& pixel);
// The ratio the mapping uses: the hue truncated to an integer, over I + 1.
float TruncatedHueRatio(const PixelHue& pixel);

// Counts of every rounded ratio 0..255.
using RatioHistogram = std::array<std::int32_t, 256>;

// The histogram of HueRatio, rounded half up, over every pixel of the planes.
RatioHistogram HistogramOfRatios(const ColourPlanes& colour);
// The same over the pixels that `valid` marks valid (`counted` true) or
// invalid (`counted` false); an empty `valid` makes every pixel valid.
RatioHistogram HistogramOfRatios(const ColourPlanes& colour, const ValidityPlane& valid, bool counted = true);

// truncate(0.95 x pixels) with 0.95 widened to extended precision: one less
// than a double evaluation whenever pixels is a multiple of 20.
std::int64_t CountAt95Percent(std::int64_t pixels);

// T = k + 0.5 for the first bin k at which the running count from bin 0
// reaches CountAt95Percent(pixels); 255.5 if it never does.
float RatioThreshold(const RatioHistogram& histogram, std::int64_t pixels);
// The same over counts of a picture too large for 32-bit bins.
using WideRatioHistogram = std::array<std::int64_t, 256>;
float RatioThreshold(const WideRatioHistogram& histogram, std::int64_t pixels);

// The histogram bin a pixel's ratio is counted in (HistogramOfRatios).
int RatioBin(const PixelHue& pixel);

// 255 above the threshold, else truncate(255 exp(-(ratio - threshold)^2 / 25)).
std::uint8_t MapRatio(float ratio, float threshold);

// MapRatio of every pixel's TruncatedHueRatio; the planes' size.
BytePlane MapRatios(const ColourPlanes& colour, float threshold);

// The red, green and blue of every pixel of `picture`: a 24-bit
// picture's bytes, an 8-bit picture's palette colours.
ColourPlanes SplitColour(const Bitmap& picture);

}  // namespace sd
