#include "shadow/shadow_detect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/whole_picture.h"
#include "core/error.h"
#include "tests/concomp/plane_text.h"
#include "tests/shadow/detection_check.h"

namespace sd {
namespace {

using test::Colour;
using test::ColourAt;
using test::ColourOf;
using test::ExpectDetectionAgreesWithMarks;
using test::SetColour;

// A picture and ratio image drawn as text, each character one pixel:
//   '.' background: ratio 10, red
//   'e' ratio 11, gray
//   'S' ratio 250, gray     'a' ratio 200, gray     'b' ratio 201, gray
//   'g' ratio 200, (R 2, G 156, B 19)
struct Scene {
  Bitmap picture;
  Bitmap ratio;
};

Scene Draw(const std::vector<std::string>& rows) {
  const int width = static_cast<int>(rows[0].size());
  const int height = static_cast<int>(rows.size());
  Scene scene{Bitmap(width, height, PixelFormat::Bgr24), Bitmap(width, height, PixelFormat::Indexed8)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const char c = rows[y][x];
      const int ratio = c == '.' ? 10 : c == 'e' ? 11 : c == 'S' ? 250 : c == 'b' ? 201 : 200;
      scene.ratio.Row(y)[x] = static_cast<std::uint8_t>(ratio);
      SetColour(scene.picture, x, y, c == '.' ? Colour{255, 0, 0} : c == 'g' ? Colour{2, 156, 19} : Colour{40, 40, 40});
    }
  return scene;
}

// Worked out by hand. The ratio histogram has two clusters, {10, 11} and
// {200, 201, 250}; the global threshold is the top of the lower one, 11, so
// every pixel but the background is a candidate. In both big regions the
// local histogram {200, 201, 250} splits at 201: the pixels at 200 are
// rejected. The four in the upper region form one region of rejected pixels
// walled in by candidates, which the contact test takes back (rim 4, contact
// 4). The seven single pixels in the lower region touch shadow only on one
// side each (rim 1, contact 1: 5 < 6) and stay rejected, shown in their own
// colour. The two 'e' pixels are too few to be refined and stay candidates.
TEST(DetectShadows, SmallSceneWorkedOutByHand) {
  const Scene scene = Draw({"................",  //
                            ".SSSSSSSS.....e.",  //
                            ".SSSSSSSS.....e.",  //
                            ".SSaaaaSS.......",  //
                            ".SSbbbbSS.......",  //
                            ".SSSSSSSS.......",  //
                            ".SSSSSSSS.......",  //
                            "................",  //
                            ".SSSSSSSSSSSSSS.",  //
                            ".SSSSSSSSSSSSSS.",  //
                            ".gbgbgbgbgbgbgb.",  //
                            "................"});
  const DetectionResult result = DetectShadows(scene.picture, scene.ratio, ColourOf(scene.picture));

  const BytePlane expectedMarks = test::PlaneFromText(
      {
          "................",  //
          ".11111111.....1.",  //
          ".11111111.....1.",  //
          ".11222211.......",  //
          ".11111111.......",  //
          ".11111111.......",  //
          ".11111111.......",  //
          "................",  //
          ".11111111111111.",  //
          ".11111111111111.",  //
          ".R1R1R1R1R1R1R1.",  //
          "................",
      },
      [](char c) { return c == '.' ? 0 : c == 'R' ? 255 : c - '0'; });
  EXPECT_EQ(result.marks, expectedMarks);

  ASSERT_EQ(result.detection.Format(), PixelFormat::Bgr24);
  ASSERT_EQ(result.detection.Width(), 16);
  ASSERT_EQ(result.detection.Height(), 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t mark = expectedMarks[y][x];
      // Red comes back as (252, 0, 0); (2, 156, 19) as (1, 156, 17).
      const Colour expected = mark == 0 ? Colour{252, 0, 0} : mark == 255 ? Colour{1, 156, 17} : Colour{255, 255, 255};
      EXPECT_EQ(ColourAt(result.detection, x, y), expected) << x << "," << y;
    }
}

TEST(DetectShadows, OneRatioValueEverywhereMakesEverythingShadow) {
  Bitmap picture(7, 6, PixelFormat::Bgr24);
  SetColour(picture, 3, 3, {0, 0, 0});
  Bitmap ratio(7, 6, PixelFormat::Indexed8);  // all 255
  const DetectionResult result = DetectShadows(picture, ratio, ColourOf(picture));
  BytePlane all(7, 6);
  all.Fill(kCandidate);
  EXPECT_EQ(result.marks, all);
  EXPECT_EQ(result.detection, Bitmap(7, 6, PixelFormat::Bgr24));  // all white
}

TEST(DetectShadows, RefusesMissingOrMismatchedInputs) {
  const Bitmap picture(6, 5, PixelFormat::Bgr24);
  const Bitmap ratio(6, 5, PixelFormat::Indexed8);
  const ColourPlanes colour = ColourOf(picture);
  const std::string needRatio = "Shadow Detect needs the ratio image of this picture: run Ratio Image first.";
  struct Case {
    Bitmap picture;
    Bitmap ratio;
    ColourPlanes colour;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Bitmap(), Bitmap(), ColourPlanes{}, "Shadow Detect needs a loaded picture."},
      {Bitmap(6, 5, PixelFormat::Indexed8), ratio, colour, "Shadow Detect needs a colour picture."},
      {picture, Bitmap(), colour, needRatio},
      {picture, Bitmap(5, 5, PixelFormat::Indexed8), colour, needRatio},
      {picture, Bitmap(6, 5, PixelFormat::Bgr24), colour, needRatio},
      {picture, ratio, ColourPlanes{}, needRatio},
      {picture, ratio, ColourPlanes{colour.red, colour.green, BytePlane(5, 6)}, needRatio},
  };
  for (const Case& c : cases) {
    try {
      DetectShadows(c.picture, c.ratio, c.colour);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// Pictures smaller than the surround window: every stage must stay inside
// the planes (the sanitizer build checks the reads), and the marks must be
// codes and agree with the detection picture.
TEST(DetectShadows, TinyPicturesStayInsideTheirPlanes) {
  std::mt19937 random(7);
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {9, 1}, {2, 3}, {3, 3}, {6, 5}}) {
    for (int trial = 0; trial < 20; ++trial) {
      Bitmap picture(width, height, PixelFormat::Bgr24);
      Bitmap ratio(width, height, PixelFormat::Indexed8);
      for (int y = 0; y < height; ++y) {
        for (int i = 0; i < 3 * width; ++i) picture.Row(y)[i] = static_cast<std::uint8_t>(random() % 256);
        for (int x = 0; x < width; ++x) ratio.Row(y)[x] = static_cast<std::uint8_t>(random() % 4 * 60);
      }
      ExpectDetectionAgreesWithMarks(picture, DetectShadows(picture, ratio, ColourOf(picture)));
    }
  }
}

}  // namespace
}  // namespace sd
