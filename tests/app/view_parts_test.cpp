// The window's parts that need no window: halved copies, the zoom ladder,
// the status texts, the memory budget and the drawing of picture regions.
#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/image_pane.h"
#include "app/memory_budget.h"
#include "app/scaled_levels.h"
#include "app/status_text.h"
#include "app/zoom.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// `values` is read row by row, so it must hold at least width * height numbers, each from 0 to 255
// to survive the cast to a byte. No palette is set here; a test that needs colours sets its own
// afterwards.
Bitmap Gray(int width, int height, const std::vector<int>& values) {
  Bitmap picture(width, height, PixelFormat::Indexed8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = static_cast<std::uint8_t>(values[y * width + x]);
  }
  return picture;
}

TEST(HalfSize, AveragesEachBlockRoundingHalfUpAndKeepsOddEdges) {
  // 3 x 3: a full 2 x 2 block, a 1 x 2 column, a 2 x 1 row and a corner.
  const Bitmap half = HalfSize(Gray(3, 3, {0, 1, 10, 2, 2, 21, 100, 103, 7}));
  EXPECT_EQ(half, Gray(2, 2, {1, 16, 102, 7}));  // 5/4 -> 1, 31/2 -> 16, 203/2 -> 102

  Bitmap colour(3, 1, PixelFormat::Bgr24);
  // Three pixels in blue, green, red order. The first two average to 10.5, 20.5 and 30.5, which
  // round up to 11, 21 and 31; the third has no neighbour and keeps its bytes.
  const std::uint8_t bytes[] = {10, 20, 30, 11, 21, 31, 5, 6, 7};
  std::copy(std::begin(bytes), std::end(bytes), colour.Row(0));
  const Bitmap halfColour = HalfSize(colour);
  ASSERT_EQ(halfColour.Format(), PixelFormat::Bgr24);
  ASSERT_EQ(halfColour.Width(), 2);
  ASSERT_EQ(halfColour.Height(), 1);
  EXPECT_EQ(std::vector<int>(halfColour.Row(0), halfColour.Row(0) + 6), (std::vector<int>{11, 21, 31, 5, 6, 7}));
}

TEST(HalfSize, ReadsAnOwnPaletteAsColour) {
  Bitmap picture = Gray(2, 1, {0, 1});
  LogicalPalette palette = MakeGrayPalette();
  palette.entries[0] = {200, 0, 0, 0};  // red
  palette.entries[1] = {0, 0, 100, 0};  // blue
  picture.SetPalette(palette);
  // The average is taken over the palette's colours, not over the indices 0 and 1: red 200 / 2 =
  // 100 and blue 100 / 2 = 50.
  const Bitmap half = HalfSize(picture);
  ASSERT_EQ(half.Format(), PixelFormat::Bgr24);
  EXPECT_EQ(std::vector<int>(half.Row(0), half.Row(0) + 3), (std::vector<int>{50, 0, 100}));  // blue, green, red
}

TEST(ScaledLevels, ChoosesTheMostHalvedLevelThatStillCoversEveryDrawnPixel) {
  const Bitmap picture(100, 40, PixelFormat::Bgr24);
  ScaledLevels levels;
  levels.Reset(&picture);
  // Level n is the picture halved n times, so it serves zooms down to 1 / 2^n: 0.3 takes level 1
  // (1/2), because level 2 (1/4) would be too coarse. With odd sizes rounded up, 100 x 40 shrinks
  // to 50 x 20, 25 x 10, 13 x 5, 7 x 3, 4 x 2 and 2 x 1.
  const struct {
    double zoom;
    int level;
  } cases[] = {{4, 0}, {1, 0}, {0.75, 0}, {0.5, 1}, {0.3, 1}, {0.25, 2}, {0.01, 6}};  // 2 x 1 stops the halving
  for (const auto& c : cases) EXPECT_EQ(levels.LevelFor(c.zoom), c.level) << c.zoom;
  // Level 0 is the picture itself, not a copy, so the picture must outlive its use through
  // `levels`.
  EXPECT_EQ(&levels.Level(0), &picture);
  EXPECT_EQ(levels.Level(2), HalfSize(HalfSize(picture)));
  EXPECT_EQ(levels.Level(6).Width(), 2);
  EXPECT_EQ(levels.Level(6).Height(), 1);
}

TEST(Zoom, StepsThroughTheLadderAndFits) {
  EXPECT_DOUBLE_EQ(ZoomedIn(1), 1.5);
  EXPECT_DOUBLE_EQ(ZoomedOut(1), 2.0 / 3);
  EXPECT_DOUBLE_EQ(ZoomedIn(0.7), 1);  // a fitted zoom comes back to 100 %
  EXPECT_DOUBLE_EQ(ZoomedOut(0.7), 2.0 / 3);
  EXPECT_DOUBLE_EQ(ZoomedIn(kMaxZoom), kMaxZoom);
  EXPECT_DOUBLE_EQ(ZoomedOut(kMinZoom), kMinZoom);
  EXPECT_DOUBLE_EQ(ZoomedIn(2.0 / 3 * (1 + 1e-12)), 1);  // a rounding error away is the same step

  // The margin comes off both sides of the view and the smaller ratio wins: (464 - 64) / 1000 =
  // 0.4 across, (400 - 48) / 1000 = 0.352 down.
  EXPECT_DOUBLE_EQ(FitZoom(QSize(1000, 1000), QSize(464, 400), QSize(32, 24)), 0.352);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(100, 50), QSize(1064, 448), QSize(32, 24)), 8);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(200000, 1), QSize(100, 100), QSize()), kMinZoom);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(), QSize(100, 100), QSize()), 1);
}

TEST(StatusText, SizeZoomAndPixelValues) {
  EXPECT_EQ(SizeText(1000, 800), "1000 x 800 pixels");
  EXPECT_EQ(ZoomText(1), "100 %");
  EXPECT_EQ(ZoomText(2.0 / 3), "67 %");
  EXPECT_EQ(ZoomText(1.0 / 64), "1.6 %");

  Bitmap colour(2, 2, PixelFormat::Bgr24);
  std::uint8_t* pixel = colour.Row(1) + 3;
  pixel[0] = 90, pixel[1] = 180, pixel[2] = 200;
  EXPECT_EQ(PixelText(colour, 1, 1), "x 1, y 1: R 200 G 180 B 90");
  Bitmap gray = Gray(2, 1, {0, 77});
  EXPECT_EQ(PixelText(gray, 1, 0), "x 1, y 0: 77");
  LogicalPalette palette = MakeGrayPalette();
  // Palette entries start with red, while the pixel bytes above start with blue.
  palette.entries[77] = {1, 2, 3, 0};
  gray.SetPalette(palette);
  EXPECT_EQ(PixelText(gray, 1, 0), "x 1, y 0: index 77 (R 1 G 2 B 3)");
}

TEST(StatusText, MapCoordinatesOfThePixelCentre) {
  geo::Georeference grid;
  EXPECT_EQ(MapText(grid, 0, 0), "");
  grid.transform = {{659000, 0.2, 0, 6474000, 0, -0.2}};
  // The first three numbers give x (origin, step per column, step per row), the last three y. The
  // centre adds half a pixel: 659000 + 10.5 * 0.2 = 659002.10 and 6474000 - 20.5 * 0.2 =
  // 6473995.90.
  EXPECT_EQ(MapText(grid, 10, 20), "map 659002.10, 6473995.90");
  grid.transform = {{24.5, 1e-5, 0, 59.4, 0, -1e-5}};  // degrees
  EXPECT_EQ(MapText(grid, 0, 0), "map 24.500005, 59.399995");
  grid.transform = {{100, 2, 1, 200, 1, -2}};  // rotated
  // Here column and row both move x and y: x = 100 + 1.5 * 2 + 1.5 * 1 = 104.5, y = 200 + 1.5 * 1
  // - 1.5 * 2 = 198.5.
  EXPECT_EQ(MapText(grid, 1, 1), "map 104.5, 198.5");
}

TEST(StatusText, ShadowShareCountsOnlyPixelsWithData) {
  BytePlane marks(5, 1);
  const std::uint8_t codes[] = {kNotCandidate, kCandidate, kReaccepted, kInvalid, kRejected};
  std::copy(std::begin(codes), std::end(codes), marks.Row(0));
  // Candidate and reaccepted pixels count as shadow, 2 of the 4 that are not kInvalid.
  EXPECT_EQ(ShadowShareText(marks), "shadow 50.0 %");
  std::fill_n(marks.Row(0), 5, kInvalid);
  // Without a single pixel with data there is no total to divide by, so a dash stands for the
  // number.
  EXPECT_EQ(ShadowShareText(marks), "shadow -");
}

TEST(MemoryBudget, HalfTheMemoryAtTheWindowsBytesPerPixel) {
  EXPECT_EQ(WindowPixelBudget(2 * kWindowBytesPerPixel * 1000), 1000);
  EXPECT_EQ(WindowPixelBudget(0), kMaxPixels);  // unknown memory: the readers' limit
  EXPECT_EQ(WindowPixelBudget(std::int64_t{1} << 50), kMaxPixels);
  EXPECT_GT(PhysicalMemoryBytes(), 0);
}

TEST(PaneDrawing, RegionsAndOverlayKeepTheExactColours) {
  Bitmap colour(3, 2, PixelFormat::Bgr24);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 9; ++i) colour.Row(y)[i] = static_cast<std::uint8_t>(10 * y + i);
  }
  const QImage region = RegionImage(colour, QRect(1, 1, 2, 1));
  ASSERT_EQ(region.size(), QSize(2, 1));
  EXPECT_EQ(region.pixel(0, 0), qRgb(15, 14, 13));  // the bytes of (1, 1) are blue 13, green 14, red 15
  EXPECT_EQ(region.pixel(1, 0), qRgb(18, 17, 16));

  const QImage overlay = OverlayImage(Gray(2, 1, {0, 255}), QRect(0, 0, 2, 1), QColor(255, 0, 170), 0.5);
  // The raw scan line is read because the expected colours are already multiplied by their alpha.
  const QRgb* premultiplied = reinterpret_cast<const QRgb*>(overlay.constScanLine(0));
  EXPECT_EQ(premultiplied[0], qRgba(0, 0, 0, 0));
  EXPECT_EQ(premultiplied[1], qRgba(128, 0, 85, 128));  // half of 255, 0, 170 and of full cover
}

}  // namespace
}  // namespace sd
