// The smoothing's fast path first bounds each weighted mean and keeps the
// result only where the bound decides the truncation; the pixels it cannot
// decide are recomputed with every rounding of the straightforward code.
// These planes make such pixels common and scatter them through the rows.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ratio/fast_smooth.h"
#include "ratio/ratio_image.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

// A plane of one value with sparse specks a little above and below it: most
// weighted means then lie within a hair of a whole number.
BytePlane SpeckledPlane(int width, int height, std::uint8_t value, double density, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::bernoulli_distribution speck(density);
  std::uniform_int_distribution<int> offset(-3, 3);
  BytePlane plane(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) plane[y][x] = static_cast<std::uint8_t>(value + (speck(generator) ? offset(generator) : 0));
  return plane;
}

TEST(SmoothingDoubt, NearlyFlatPlanesEqualTheReference) {
  struct Case {
    int width, height;
    std::uint8_t value;
    double density;
  };
  // Widths below, at and past the vector width (the last block overlaps),
  // values near both ends, specks from rare to dense.
  for (const Case& c : {Case{16, 9, 210, 0.02}, Case{17, 11, 1, 0.05}, Case{40, 13, 254, 0.01},
                        Case{203, 31, 233, 0.03}, Case{97, 23, 128, 0.2}}) {
    const BytePlane plane = SpeckledPlane(c.width, c.height, c.value, c.density, c.width);
    const BytePlane reference = SmoothMappedRatios(plane);
    for (const Engine engine : test::FastEngines()) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " around " +
                     std::to_string(c.value) + ", " + test::Trace(engine, threads));
        EXPECT_TRUE(FastSmoothMappedRatios(plane, test::On(engine, threads)) == reference);
      }
    }
  }
}

}  // namespace
}  // namespace sd
