// The whole analysis, fast and reference, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/whole_picture.h"
#include "core/error.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"
#include "tests/fast/test_pictures.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

using testing_fast::NoisePlane;
using testing_fast::PictureOf;

// Ratio image, mark plane and detection picture of both paths must agree:
// every engine's, for each thread count, with colour planes (the window's
// two commands) and without (painted over the picture, or beside it).
void ExpectSameAnalysis(const Bitmap& picture) {
  const AnalysisOptions reference{.threads = 1, .engine = Engine::kStraightforward};
  const RatioResult expectedRatio = RatioImage(picture, reference);
  const DetectionResult expected = DetectShadows(picture, expectedRatio.ratio, expectedRatio.colour, reference);
  for (const Engine engine : test::FastEngines()) {
    for (int threads : {1, 2, 5}) {
      SCOPED_TRACE(test::Trace(engine, threads));
      const AnalysisOptions fast = test::On(engine, threads);
      const RatioResult ratio = RatioImage(picture, fast);
      ASSERT_TRUE(ratio.ratio == expectedRatio.ratio);
      EXPECT_TRUE(ratio.colour.red == expectedRatio.colour.red);
      EXPECT_TRUE(ratio.colour.blue == expectedRatio.colour.blue);
      const DetectionResult result = DetectShadows(picture, ratio.ratio, ratio.colour, fast);
      EXPECT_TRUE(result.marks == expected.marks);
      EXPECT_TRUE(result.detection == expected.detection);
      for (const bool keep : {false, true}) {
        const PictureAnalysis both = AnalysePicture(picture, {}, fast, keep);
        EXPECT_TRUE(both.ratio == expectedRatio.ratio);
        EXPECT_TRUE(both.detection.marks == expected.marks);
        EXPECT_TRUE(both.detection.detection == expected.detection);
        EXPECT_EQ(both.shadowPixels, CountShadowPixels(expected.marks));
        EXPECT_TRUE(keep ? both.picture == picture : both.picture.Empty());
      }
    }
  }
}

TEST(FastAnalysis, EqualsTheReferenceOnEveryCase) {
  for (const auto& c : testing_fast::PlaneCases()) {
    SCOPED_TRACE(c.name);
    const int w = c.plane.Width(), h = c.plane.Height();
    ExpectSameAnalysis(PictureOf(c.plane, NoisePlane(w, h, 21), c.plane));
  }
}

TEST(FastAnalysis, EqualsTheReferenceOnAShadowedScene) {
  // Noise-free channels of one scene: large regions, so that every region
  // stage has candidates to judge.
  const BytePlane scene = testing_fast::ScenePlane(160, 120);
  BytePlane green = scene, blue = scene;
  for (std::size_t i = 0; i < green.Size(); ++i) {
    green.Data()[i] = static_cast<std::uint8_t>(green.Data()[i] * 3 / 4);
    blue.Data()[i] = static_cast<std::uint8_t>(255 - blue.Data()[i] / 2);
  }
  ExpectSameAnalysis(PictureOf(scene, green, blue));
}

// The analysis of a picture read while its ratios are counted: the same
// bytes whatever the order the threads meet the rows in, and a reading that
// fails stops the whole with its own error.
TEST(FastAnalysis, AnalysisWhileReadingEqualsTheAnalysisOfThePictureRead) {
  // Taller than two ranges of rows, so that the counting waits for rows.
  const BytePlane scene = testing_fast::ScenePlane(97, 203);
  const Bitmap picture = PictureOf(scene, NoisePlane(97, 203, 31), scene);
  const PictureAnalysis expected = AnalysePicture(picture, {}, {.threads = 1}, true);
  for (const Engine engine : test::FastEngines()) {
    for (int threads : {1, 2, 3}) {
      SCOPED_TRACE(test::Trace(engine, threads));
      int next = 0;
      const auto read = [&](std::uint8_t* row) { std::copy_n(picture.Row(next++), 3 * picture.Width(), row); };
      const PictureAnalysis made = AnalyseWhileMaking(Bitmap::Unfilled(97, 203, PixelFormat::Bgr24), read,
                                                      test::On(engine, threads), true);
      EXPECT_TRUE(made.ratio == expected.ratio);
      EXPECT_TRUE(made.detection.marks == expected.detection.marks);
      EXPECT_TRUE(made.detection.detection == expected.detection.detection);
      EXPECT_TRUE(made.picture == picture);
      EXPECT_EQ(next, picture.Height());

      int rows = 0;
      try {
        AnalyseWhileMaking(
            Bitmap::Unfilled(97, 203, PixelFormat::Bgr24),
            [&](std::uint8_t*) {
              if (++rows > 100) throw Error("JPEG error #42");
            },
            test::On(engine, threads));
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "JPEG error #42");
      }
    }
  }
}

}  // namespace
}  // namespace sd
