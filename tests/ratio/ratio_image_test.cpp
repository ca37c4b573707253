/*
 * Compares the ratio image with a second derivation, stage by stage and then as a whole, and pins
 * down its handling of channels, palettes, black pictures and size limits. The stage test repeats
 * the library's steps by hand: split the colours, map the ratios, run the smoothing, then rebuild
 * each pixel's kernel. Each stage feeds the next, so the earliest failing comparison points to
 * where a difference began. The remaining tests go through RatioImage alone.
 */
#include "ratio/ratio_image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis/whole_picture.h"
#include "core/error.h"
#include "core/row_pointers.h"
#include "independent_ratio.h"
#include "ratio/anisotropic_smooth.h"
#include "ratio/colour_ratio.h"

namespace sd {
namespace {

// Colours are passed as red, green, blue but stored as blue, green, red, three bytes to a pixel.
void SetPixel(Bitmap& bitmap, int x, int y, int red, int green, int blue) {
  std::uint8_t* pixel = bitmap.Row(y) + 3 * x;
  pixel[0] = static_cast<std::uint8_t>(blue);
  pixel[1] = static_cast<std::uint8_t>(green);
  pixel[2] = static_cast<std::uint8_t>(red);
}

// Pseudo-random colours with a flat dark, bluish block and a bright stripe,
// so that the ratios spread over many gray levels, the smoothing meets edges,
// and flat areas give weighted sums that lie next to whole numbers (where the
// final truncation shows every rounding slip).
Bitmap TestScene(int width, int height) {
  Bitmap picture(width, height, PixelFormat::Bgr24);
  // The fixed seed makes the sequence repeatable, and unsigned arithmetic wraps without undefined
  // behaviour.
  unsigned state = 12345;
  auto next = [&state](int range) {
    state = state * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    // The result lies in 0..range - 1.
    return static_cast<int>((state >> 16) % static_cast<unsigned>(range));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At 48 x 36 the block covers columns 2 to 22 and rows 3 to 16. It starts below the stripe
      // in row 1, so the two never overlap. The largest random channel is 230 + 24 = 254, which
      // still fits a byte.
      if (x >= 2 && x < 7 + width / 3 && y >= 3 && y < 8 + height / 4) SetPixel(picture, x, y, 10, 12, 40);
      else if (y == 1) SetPixel(picture, x, y, 230 + next(25), 230 + next(25), 200 + next(55));
      else SetPixel(picture, x, y, 60 + next(150), 60 + next(150), 40 + next(120));
    }
  }
  return picture;
}

// Counts the pixels where plane(x, y) differs from expected (row after row)
// and names the first.
template <typename T, typename Plane>
::testing::AssertionResult SamePlane(const std::vector<T>& expected, int width, int height, Plane plane) {
  int differing = 0;
  ::testing::Message first;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const T value = plane(x, y);
      // Equality is exact, and a NaN counts as a difference because it never equals itself.
      if (value == expected[y * width + x]) continue;
      // The unary plus widens bytes to int, so they print as numbers and not as characters.
      if (differing++ == 0) first << " first at " << x << "," << y << ": " << +value << " for " << +expected[y * width + x];
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ," << first;
}

// Every stage bit for bit, then the final bytes.
TEST(RatioImageTest, MatchesAnIndependentDerivation) {
  constexpr int kWidth = 48, kHeight = 36, kRadius = 3, kSize = 2 * kRadius + 1;
  const Bitmap picture = TestScene(kWidth, kHeight);
  const testing_ratio::IndependentStages expected = testing_ratio::IndependentRatioImage(picture);

  const ColourPlanes colour = SplitColour(picture);
  // The threshold depends on the histogram of the whole picture and its pixel count, so it has to
  // be found before a single ratio is mapped.
  const BytePlane mapped = MapRatios(colour, RatioThreshold(HistogramOfRatios(colour), kWidth * kHeight));
  EXPECT_TRUE(SamePlane(expected.mapped, kWidth, kHeight, [&](int x, int y) { return mapped.Row(y)[x]; }));

  STRUCTURE_ANISOTROPIC_SMOOTH<unsigned char, unsigned char> s;
  s.SetRadius(kRadius);
  // The temporary row pointers live until the end of this statement, long enough for Run. The
  // smoothing object then keeps its intermediate planes, which the comparisons below read.
  s.Run(RowPointers(mapped).data(), kHeight, kWidth);
  auto sameAs = [&](const std::vector<float>& plane, const ARRAY2D<float>& array) {
    return SamePlane(plane, kWidth, kHeight, [&](int x, int y) { return array.Data[y][x]; });
  };
  EXPECT_TRUE(sameAs(expected.gx, s.DerivX.Output)) << "gx";
  EXPECT_TRUE(sameAs(expected.gy, s.DerivY.Output)) << "gy";
  EXPECT_TRUE(sameAs(expected.orientation, s.Orientation)) << "orientation";
  EXPECT_TRUE(sameAs(expected.coherence, s.Coherence)) << "coherence";
  EXPECT_TRUE(sameAs(expected.energy, s.EdgeEnergy)) << "edge energy";
  // The scale is compared exactly because it enters the widths of every pixel's kernel.
  const float scale = s.ComputeEdgeEnergy();
  EXPECT_EQ(scale, expected.energyScale);

  // Each pixel's kernel widths and kernel.
  ARRAY2D<float> kernel(kSize, kSize);
  // Differences are counted and reported once: 48 x 36 pixels with 49 weights each make 84672
  // comparisons.
  int differentKernels = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int i = y * kWidth + x;
      const KernelWidths widths = LocalKernelWidths(s.EdgeEnergy.Data[y][x], scale, s.Coherence.Data[y][x], kRadius);
      EXPECT_EQ(widths.along, expected.along[i]) << x << "," << y;
      EXPECT_EQ(widths.across, expected.across[i]) << x << "," << y;
      BuildLocalKernel(kernel.Data, kRadius, s.Orientation.Data[y][x], widths.along, widths.across);
      // Weight k sits at row k / 7, column k % 7, so k = 17 is row 2, column 3. In the flat array
      // the kernels follow each other 49 apart: pixel (5, 2) has i = 101 and starts at 4949.
      for (int k = 0; k < kSize * kSize; ++k) differentKernels += kernel.Data[k / kSize][k % kSize] != expected.kernels[i * kSize * kSize + k];
    }
  EXPECT_EQ(differentKernels, 0);

  const RatioResult result = RatioImage(picture);
  // These stop the test on a mismatch, since the comparison below would otherwise read outside the
  // result.
  ASSERT_EQ(result.ratio.Width(), kWidth);
  ASSERT_EQ(result.ratio.Height(), kHeight);
  ASSERT_EQ(result.ratio.Format(), PixelFormat::Indexed8);
  EXPECT_EQ(result.ratio.Palette(), MakeGrayPalette());
  EXPECT_TRUE(SamePlane(expected.ratio, kWidth, kHeight, [&](int x, int y) { return result.ratio.Row(y)[x]; }));
  std::set<int> levels(expected.ratio.begin(), expected.ratio.end());
  // Equality on a nearly uniform result would prove little, so the scene itself is checked too.
  EXPECT_GE(levels.size(), 40u) << "the scene should exercise many gray levels";
}

TEST(RatioImageTest, ColourPlanesHoldTheChannels) {
  const Bitmap picture = TestScene(6, 5);
  const RatioResult result = RatioImage(picture);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const std::uint8_t* pixel = picture.Row(y) + 3 * x;
      EXPECT_EQ(result.colour.blue.Row(y)[x], pixel[0]);
      EXPECT_EQ(result.colour.green.Row(y)[x], pixel[1]);
      EXPECT_EQ(result.colour.red.Row(y)[x], pixel[2]);
    }
}

// One colour throughout gives a flat plane without slopes, so the value must come out the same at
// the borders and inside.
TEST(RatioImageTest, AllBlackPictureGives233) {
  Bitmap black(8, 7, PixelFormat::Bgr24);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(black, x, y, 0, 0, 0);
  const RatioResult result = RatioImage(black);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(result.ratio.Row(y)[x], 233) << x << "," << y;
}

// An 8-bit picture is read through its palette, as the 24-bit picture of its
// palette colours.
TEST(RatioImageTest, EightBitPictureIsReadThroughItsPalette) {
  const Bitmap colour = TestScene(7, 6);
  Bitmap indexed(7, 6, PixelFormat::Indexed8);
  LogicalPalette palette{};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      // The 42 pixels take indices 255 down to 214, each with its own entry. Counting downwards
      // keeps an index from matching its pixel's position.
      const int index = 255 - (y * 7 + x);
      const std::uint8_t* pixel = colour.Row(y) + 3 * x;
      // Palette entries hold red first, pixels blue first, hence the reversed order.
      palette.entries[index] = PaletteEntry{pixel[2], pixel[1], pixel[0], 0};
      indexed.Row(y)[x] = static_cast<std::uint8_t>(index);
    }
  indexed.SetPalette(palette);
  const RatioResult fromIndexed = RatioImage(indexed);
  const RatioResult fromColour = RatioImage(colour);
  EXPECT_EQ(fromIndexed.ratio, fromColour.ratio);
  EXPECT_EQ(fromIndexed.colour.red, fromColour.colour.red);
  EXPECT_EQ(fromIndexed.colour.blue, fromColour.colour.blue);
}

TEST(RatioImageTest, RefusesEmptyAndSmallPictures) {
  struct Case { Bitmap picture; std::string message; };
  const Case cases[] = {
      {Bitmap(), "There is no picture to compute the ratio image of"},
      {Bitmap(4, 5, PixelFormat::Bgr24),
       "The picture of 4 x 5 pixels is too small for the ratio image, which needs at least 5 x 5 pixels"},
      {Bitmap(5, 4, PixelFormat::Indexed8),
       "The picture of 5 x 4 pixels is too small for the ratio image, which needs at least 5 x 5 pixels"},
  };
  for (const Case& c : cases) {
    try {
      RatioImage(c.picture);
      // Reached only when nothing was thrown. An exception of another type escapes the handler and
      // fails the test as well.
      ADD_FAILURE() << "accepted " << c.picture.Width() << " x " << c.picture.Height();
    } catch (const PictureSizeError& error) {  // the type front ends tell apart from a file's error
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // The smallest accepted size, one pixel more than each refused side.
  EXPECT_NO_THROW(RatioImage(Bitmap(5, 5, PixelFormat::Bgr24)));
}

}  // namespace
}  // namespace sd
