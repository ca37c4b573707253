// The fast colour stages against the reference: the split and mapping from
// pictures of either format, odd widths and any thread count.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_colour_kernels.h"
#include "ratio/fast_smooth_kernels.h"
#include "tests/fast/test_pictures.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

using testing_fast::FlatPlane;
using testing_fast::NoisePlane;
using testing_fast::PictureOf;

// An 8-bit picture of noise indices into a palette of random colours.
Bitmap IndexedNoise(int width, int height, std::uint32_t seed) {
  Bitmap picture(width, height, PixelFormat::Indexed8);
  std::mt19937 generator(seed);
  // Gives a complete palette to start from; the loop then overwrites all entries. Braced
  // initialisers are evaluated left to right, so a given seed always yields the same colours.
  LogicalPalette palette = MakeGrayPalette();
  for (PaletteEntry& entry : palette.entries) {
    entry = {static_cast<std::uint8_t>(generator()), static_cast<std::uint8_t>(generator()),
             static_cast<std::uint8_t>(generator()), static_cast<std::uint8_t>(generator())};
  }
  picture.SetPalette(palette);
  // Another seed than the palette's, so that indices and colours do not come from the same random
  // sequence.
  const BytePlane indices = NoisePlane(width, height, seed + 1);
  // One byte per pixel, copied row by row through Row(), so nothing is assumed about how either
  // side spaces its rows.
  for (int y = 0; y < height; ++y) std::memcpy(picture.Row(y), indices.Row(y), width);
  return picture;
}

struct PictureCase {
  std::string name;
  Bitmap picture;
};

// Odd widths around the 16-pixel vectors, flat and gray pictures (whose
// hue atan2 gives exactly), and both formats.
std::vector<PictureCase> PictureCases() {
  // Each picture takes three consecutive seeds, one per channel. The cases below step their seeds
  // by three (1, 4, 7 and so on), so no two of these noise planes share a seed.
  const auto noise = [](int w, int h, std::uint32_t seed) {
    return PictureOf(NoisePlane(w, h, seed), NoisePlane(w, h, seed + 1), NoisePlane(w, h, seed + 2));
  };
  // No SetPalette call here: this case runs with the palette the bitmap is constructed with.
  Bitmap grayIndexed(21, 6, PixelFormat::Indexed8);
  const BytePlane grayIndices = NoisePlane(21, 6, 40);
  for (int y = 0; y < 6; ++y) std::memcpy(grayIndexed.Row(y), grayIndices.Row(y), 21);
  return {
      {"one pixel", noise(1, 1, 1)},
      {"15 wide, short of a vector", noise(15, 3, 4)},
      {"16 wide, one vector", noise(16, 2, 7)},
      {"17 wide, a vector and one", noise(17, 4, 10)},
      {"33 wide, two vectors and one", noise(33, 5, 13)},
      {"one column", noise(1, 40, 16)},
      {"noise 70 x 31", noise(70, 31, 19)},
      {"gray", PictureOf(NoisePlane(40, 9, 22), NoisePlane(40, 9, 22), NoisePlane(40, 9, 22))},
      {"flat colour", PictureOf(FlatPlane(35, 7, 200), FlatPlane(35, 7, 30), FlatPlane(35, 7, 90))},
      {"black and white", PictureOf(FlatPlane(18, 3, 0), FlatPlane(18, 3, 255), FlatPlane(18, 3, 0))},
      {"8-bit, colour palette", IndexedNoise(45, 11, 25)},
      {"8-bit, gray palette", grayIndexed},
  };
}

// The channels and mapped ratios of pictures of either format, and of the
// sizes around the vector width, one pixel included (below the ratio
// image's 5 x 5, which the colour stages do not need).
TEST(FastColour, ChannelsAndMappedRatiosEqualTheReference) {
  for (const PictureCase& c : PictureCases()) {
    const ColourPlanes colour = SplitColour(c.picture);
    const int width = c.picture.Width(), height = c.picture.Height();
    const BytePlane expected = MapRatios(colour, RatioThreshold(HistogramOfRatios(colour), std::int64_t{width} * height));
    const std::array<std::uint32_t, 256> palette = PackedPalette(c.picture);
    const PictureRows rows{{const_cast<std::uint8_t*>(c.picture.Row(0)), static_cast<std::ptrdiff_t>(c.picture.RowBytes()),
                            0, height},
                           c.picture.Format() == PixelFormat::Indexed8 ? palette.data() : nullptr, width};
    for (const Engine engine : test::FastEngines()) {
      for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(c.name + ", " + test::Trace(engine, threads));
        EXPECT_TRUE(testing_fast::MappedRatiosOf(c.picture, test::On(engine, threads)) == expected);
        ColourPlanes split{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height)};
        const ColourRows into{ViewOf(split.red), ViewOf(split.green), ViewOf(split.blue)};
        BytePlane hues(width, height);
        WideRatioHistogram histogram{};
        CountHueRatios(rows, {0, height}, ViewOf(hues), &into, histogram, test::On(engine, threads));
        EXPECT_TRUE(split.red == colour.red);
        EXPECT_TRUE(split.green == colour.green);
        EXPECT_TRUE(split.blue == colour.blue);
      }
    }
  }
}

// The threshold hides most of the histogram, so the kernels' rows are
// checked directly: each pixel's colour and truncated hue, each row's counts.
TEST(FastColourKernels, RowsGiveTheReferenceColoursRatiosAndBins) {
  if (!ProcessorRuns(Engine::kAvx512)) GTEST_SKIP() << "no AVX-512";
  for (const PictureCase& c : PictureCases()) {
    SCOPED_TRACE(c.name);
    const Bitmap& picture = c.picture;
    const int width = picture.Width();
    const ColourPlanes colour = SplitColour(picture);
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& entry = picture.Palette().entries[i];
      palette[i] = entry.blue | entry.green << 8 | static_cast<std::uint32_t>(entry.red) << 16;
    }
    for (int y = 0; y < picture.Height(); ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      RatioHistogram expected{};
      std::vector<std::uint8_t> expectedHues(width);
      for (int x = 0; x < width; ++x) {
        const PixelHue pixel = TransformColour(colour.red[y][x], colour.green[y][x], colour.blue[y][x]);
        expectedHues[x] = static_cast<std::uint8_t>(static_cast<long long>(pixel.hue));
        ++expected[static_cast<int>(static_cast<long double>(HueRatio(pixel)) + 0.5)];
      }
      std::vector<std::uint8_t> red(width), green(width), blue(width);
      std::vector<std::uint8_t> hues(width);
      RatioHistogram fromPicture{};
      fast::RatioRowFromPicture(picture.Row(y), picture.Format() == PixelFormat::Indexed8 ? palette : nullptr, width,
                                red.data(), green.data(), blue.data(), hues.data(), fromPicture);
      EXPECT_EQ(fromPicture, expected);
      EXPECT_EQ(std::memcmp(red.data(), colour.red[y], width), 0);
      EXPECT_EQ(std::memcmp(green.data(), colour.green[y], width), 0);
      EXPECT_EQ(std::memcmp(blue.data(), colour.blue[y], width), 0);
      EXPECT_EQ(hues, expectedHues);
    }
  }
}

}  // namespace
}  // namespace sd
