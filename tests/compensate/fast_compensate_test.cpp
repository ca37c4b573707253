// The fast compensation against the straightforward one, byte for byte, on
// every thread count: hand-made ties between regions, random mark planes of
// many shapes and densities under every kind of option, and the sample
// pictures with the marks their detection gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "analysis/whole_picture.h"
#include "compensate/compensate.h"
#include "picture/picture_file.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

constexpr std::uint8_t kInvalid = 7;  // a mark code that is neither shadow nor lit

// The straightforward engine on one thread against every other engine on
// several.
void ExpectReferenceBytes(const Bitmap& picture, const BytePlane& marks, CompensationOptions options) {
  options.engine = Engine::kStraightforward;
  options.threads = 1;
  const CompensationResult expected = Compensate(picture, marks, options);
  for (const Engine engine : test::FastEngines()) {
    for (int threads : {1, 2, 3, 7}) {
      SCOPED_TRACE(test::Trace(engine, threads));
      options.engine = engine;
      options.threads = threads;
      const CompensationResult result = Compensate(picture, marks, options);
      ASSERT_TRUE(result.compensated == expected.compensated);
      ASSERT_TRUE(result.edges == expected.edges);
      ASSERT_TRUE(result.detail == expected.detail);
    }
  }
}

// Shadows darker than the lit ground, both textured, so that every region
// gets its own correction.
Bitmap RandomPicture(const BytePlane& marks, std::mt19937& random) {
  Bitmap picture(marks.Width(), marks.Height(), PixelFormat::Bgr24);
  for (int y = 0; y < marks.Height(); ++y) {
    for (int x = 0; x < marks.Width(); ++x) {
      const bool shadow = marks[y][x] == kCandidate || marks[y][x] == kReaccepted;
      for (int c = 0; c < 3; ++c) {
        picture.Row(y)[3 * x + c] = static_cast<std::uint8_t>(shadow ? 20 + random() % 90 : 90 + random() % 166);
      }
    }
  }
  return picture;
}

TEST(FastCompensate, TiesBetweenRegionsGoAsInTheReference) {
  // Single-pixel regions two, three and four pixels apart in a row, a
  // column and on diagonals, so that lit pixels lie at equal distances from
  // several of them; one tie is across a pixel of no class.
  BytePlane marks(23, 19);
  marks.Fill(kNotCandidate);
  for (const auto& [x, y] : {std::pair{3, 3}, {7, 3}, {3, 6}, {10, 10}, {13, 13}, {16, 10}, {20, 2}, {20, 17}}) {
    marks[y][x] = kCandidate;
  }
  marks[3][5] = kInvalid;
  std::mt19937 random(3);
  const Bitmap picture = RandomPicture(marks, random);
  for (int transition : {0, 2, 5}) {
    SCOPED_TRACE(transition);
    ExpectReferenceBytes(picture, marks, {.ringGap = 0, .ringWidth = 4, .transition = transition, .minRingPixels = 1});
  }
}

TEST(FastCompensate, RandomMarksGiveTheReferenceBytes) {
  // Codes drawn per cell of cell x cell pixels (so that regions of many
  // shapes form), a share of pixels drawn again on their own.
  struct Shape {
    int width, height, cell;
    int noisePercent;
    int shadowPercent;
  };
  const Shape shapes[] = {
      {1, 1, 1, 0, 50},     {1, 37, 1, 20, 30},  {41, 1, 2, 20, 30},  {17, 9, 1, 0, 20},
      {33, 21, 3, 10, 40},  {100, 70, 5, 5, 30}, {130, 50, 9, 3, 60}, {77, 90, 1, 0, 2},
      {64, 48, 16, 2, 100}, {50, 40, 4, 10, 0},
  };
  const CompensationOptions optionSets[] = {
      {},
      {.transition = 0},
      {.ringGap = 0, .ringWidth = 1, .transition = 1},
      {.ringGap = 31, .ringWidth = 32, .transition = 32},
      {.ringGap = 1, .ringWidth = 2, .transition = 9, .minRingPixels = 1},
      {.minRingPixels = 200, .farRingWidth = 3},  // boxes too small: every lit pixel
      {.ringGap = 4, .ringWidth = 3, .transition = 3, .minRingPixels = 60, .farRingWidth = 5, .maxGain = 1},
  };
  std::mt19937 random(11);
  for (const Shape& shape : shapes) {
    const auto draw = [&]() -> std::uint8_t {
      const int d = static_cast<int>(random() % 100);
      if (d < shape.shadowPercent) return d % 2 ? std::uint8_t{kCandidate} : std::uint8_t{kReaccepted};
      if (d % 10 == 0) return kInvalid;
      return d % 3 ? std::uint8_t{kNotCandidate} : std::uint8_t{kRejected};
    };
    const int columns = (shape.width + shape.cell - 1) / shape.cell, rows = (shape.height + shape.cell - 1) / shape.cell;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(columns) * rows);
    for (std::uint8_t& cell : cells) cell = draw();
    BytePlane marks(shape.width, shape.height);
    for (int y = 0; y < shape.height; ++y) {
      for (int x = 0; x < shape.width; ++x) {
        const bool again = static_cast<int>(random() % 100) < shape.noisePercent;
        marks[y][x] = again ? draw() : cells[(y / shape.cell) * columns + x / shape.cell];
      }
    }
    const Bitmap picture = RandomPicture(marks, random);
    for (const CompensationOptions& options : optionSets) {
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " cell " << shape.cell << ", gap "
                                      << options.ringGap << " width " << options.ringWidth << " transition "
                                      << options.transition << " min ring " << options.minRingPixels);
      ExpectReferenceBytes(picture, marks, options);
    }
  }
}

TEST(FastCompensate, SamplePicturesGiveTheReferenceBytes) {
  ASSERT_TRUE(std::filesystem::is_directory(SD_DATA_DIR)) << "no sample pictures in " << SD_DATA_DIR;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SD_DATA_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".jpg" && extension != ".bmp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bitmap picture = LoadPicture(entry.path().string());
    if (picture.Format() != PixelFormat::Bgr24) continue;
    const RatioResult ratio = RatioImage(picture);
    ExpectReferenceBytes(picture, DetectShadows(picture, ratio.ratio, ratio.colour).marks, {});
    ++pictures;
  }
  EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace sd
