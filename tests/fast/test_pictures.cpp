/*
 * Builds deterministic inputs for the fast-path tests: noise, flat and scene planes, pictures
 * interleaved from three planes, and rows padded for the smoothing. The same arguments give the
 * same bytes on each run, so a failure can be repeated. MappedRatiosOf instead runs the colour
 * stages themselves, counting ratios into a histogram, deriving a threshold from it and mapping
 * with that threshold, so its steps must keep their order.
 */
#include "tests/fast/test_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"

namespace sd::testing_fast {

BytePlane NoisePlane(int width, int height, std::uint32_t seed) {
  std::mt19937 generator(seed);
  BytePlane plane(width, height);
  // Taking the low byte directly avoids the standard distributions, whose results differ between
  // libraries; the mt19937 sequence itself is fixed by the standard.
  for (std::size_t i = 0; i < plane.Size(); ++i) plane.Data()[i] = static_cast<std::uint8_t>(generator() & 0xFF);
  return plane;
}

BytePlane FlatPlane(int width, int height, std::uint8_t value) {
  BytePlane plane(width, height);
  plane.Fill(value);
  return plane;
}

BytePlane ScenePlane(int width, int height) {
  BytePlane plane(width, height);
  std::mt19937 generator(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width * 0.4, dy = y - height * 0.6;
      int value = 170 + static_cast<int>(generator() % 9);
      // Later shapes overwrite earlier ones, so bars cut through the disc. At 61 x 47 its squared
      // radius is 114.68, about 10.7 pixels.
      if (dx * dx + dy * dy < width * height * 0.04) value = 40 + (x + y) % 5;
      // Bars are 7 columns wide and repeat every 21: columns 0-6, 21-27 and so on.
      if ((x / 7) % 3 == 0 && y > height / 5) value = 90;
      // Darkens a lower-left triangle for a diagonal edge. The darkest disc value, 40, becomes 10,
      // so the cast to a byte never wraps.
      if (y > x + height / 3) value -= 30;
      plane[y][x] = static_cast<std::uint8_t>(value);
    }
  }
  return plane;
}

Bitmap PictureOf(const BytePlane& red, const BytePlane& green, const BytePlane& blue) {
  Bitmap picture(red.Width(), red.Height(), PixelFormat::Bgr24);
  for (int y = 0; y < red.Height(); ++y) {
    std::uint8_t* row = picture.Row(y);
    for (int x = 0; x < red.Width(); ++x) {
      row[3 * x] = blue[y][x];
      row[3 * x + 1] = green[y][x];
      row[3 * x + 2] = red[y][x];
    }
  }
  return picture;
}

std::vector<PlaneCase> PlaneCases() {
  std::vector<PlaneCase> cases;
  cases.push_back({"noise 5x5", NoisePlane(5, 5, 1)});
  cases.push_back({"noise 7x13", NoisePlane(7, 13, 2)});
  cases.push_back({"noise 13x7", NoisePlane(13, 7, 3)});
  cases.push_back({"noise 8x6, one vector wide", NoisePlane(8, 6, 4)});
  cases.push_back({"noise 17x9, a vector and one", NoisePlane(17, 9, 5)});
  cases.push_back({"noise 16x7, one wide vector", NoisePlane(16, 7, 8)});
  cases.push_back({"noise 33x8, two wide vectors and one", NoisePlane(33, 8, 9)});
  cases.push_back({"noise 37x23", NoisePlane(37, 23, 6)});
  cases.push_back({"noise 64x5, one row of blocks", NoisePlane(64, 5, 7)});
  cases.push_back({"flat 0", FlatPlane(19, 11, 0)});
  cases.push_back({"flat 255", FlatPlane(19, 11, 255)});
  cases.push_back({"flat 233", FlatPlane(40, 9, 233)});
  cases.push_back({"scene 61x47", ScenePlane(61, 47)});
  cases.push_back({"scene 203x121", ScenePlane(203, 121)});
  return cases;
}

BytePlane MappedRatiosOf(const Bitmap& picture, const AnalysisOptions& how) {
  const int width = picture.Width(), height = picture.Height();
  const std::array<std::uint32_t, 256> palette = PackedPalette(picture);
  // The rows keep a pointer into the local palette, which must therefore outlive both passes;
  // 24-bit pictures pass null.
  const PictureRows rows{{const_cast<std::uint8_t*>(picture.Row(0)), static_cast<std::ptrdiff_t>(picture.RowBytes()), 0,
                          height},
                         picture.Format() == PixelFormat::Indexed8 ? palette.data() : nullptr, width};
  BytePlane mapped = BytePlane::Unfilled(width, height);
  WideRatioHistogram histogram{};
  CountHueRatios(rows, {0, height}, ViewOf(mapped), nullptr, histogram, how);
  // Widening before the multiplication keeps the pixel count from overflowing int, as 50000 x
  // 50000 would.
  const float threshold = RatioThreshold(histogram, std::int64_t{width} * height);
  MapHueRatios(rows, {0, height}, MappingLevels(threshold, how.engine), ViewOf(mapped), how);
  return mapped;
}

SmoothingRows SmoothingRowsOf(const BytePlane& plane) {
  SmoothingRows padded{BytePlane::Unfilled(plane.Width() + 2 * kSmoothingPad, plane.Height()), {}};
  for (int y = 0; y < plane.Height(); ++y) {
    // Points at the first real pixel, so negative indices down to -kSmoothingPad stay inside the
    // row's storage.
    std::uint8_t* row = padded.bytes.Row(y) + kSmoothingPad;
    std::copy_n(plane.Row(y), plane.Width(), row);
    MirrorRowEnds(row, plane.Width());
    // These pointers lead into padded.bytes and are valid only while that storage lives.
    padded.rows.push_back(row);
  }
  return padded;
}

}  // namespace sd::testing_fast
