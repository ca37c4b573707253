// The whole analysis, fast and reference, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "tests/fast/test_pictures.h"

namespace sd {
namespace {

using testing_fast::NoisePlane;
using testing_fast::PictureOf;

// Ratio image, mark plane and detection picture of both paths must agree;
// the fast path's for each thread count, with and without colour planes.
void ExpectSameAnalysis(const Bitmap& picture) {
  const AnalysisOptions reference{.threads = 1, .engine = sd::Engine::kStraightforward};
  const RatioResult expectedRatio = RatioImage(picture, reference);
  const DetectionResult expected = DetectShadows(picture, expectedRatio.ratio, expectedRatio.colour, reference);
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const AnalysisOptions fast{.threads = threads};
    const RatioResult ratio = RatioImage(picture, fast);
    ASSERT_TRUE(ratio.ratio == expectedRatio.ratio);
    const DetectionResult result = DetectShadows(picture, ratio.ratio, ratio.colour, fast);
    EXPECT_TRUE(result.marks == expected.marks);
    EXPECT_TRUE(result.detection == expected.detection);
    // Without colour planes, painted over a copy of the picture.
    const Bitmap alone = RatioImageWithoutColour(picture, {}, fast);
    ASSERT_TRUE(alone == expectedRatio.ratio);
    const DetectionResult over = DetectShadowsOverPicture(picture, alone, {}, fast);
    EXPECT_TRUE(over.marks == expected.marks);
    EXPECT_TRUE(over.detection == expected.detection);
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

// The ratio image of a picture read while its ratios are counted: the same
// bytes whatever the order the threads meet the rows in, and a reading that
// fails stops the whole with its own error.
TEST(FastAnalysis, RatioWhileReadingEqualsTheRatioOfThePictureRead) {
  // Taller than two ranges of rows, so that the counting waits for rows.
  const BytePlane scene = testing_fast::ScenePlane(97, 203);
  const Bitmap picture = PictureOf(scene, NoisePlane(97, 203, 31), scene);
  const Bitmap expected = RatioImageWithoutColour(picture, {}, {.threads = 1});
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Bitmap read = Bitmap::Unfilled(picture.Width(), picture.Height(), PixelFormat::Bgr24);
    std::vector<int> ranges;
    const Bitmap ratio = RatioImageWhileMaking(
        read,
        [&](int first, int last) {
          ranges.push_back(first);
          for (int y = first; y < last; ++y) std::copy_n(picture.Row(y), 3 * picture.Width(), read.Row(y));
        },
        {.threads = threads});
    EXPECT_TRUE(ratio == expected);
    EXPECT_TRUE(read == picture);
    EXPECT_EQ(ranges.front(), 0);
    EXPECT_TRUE(std::is_sorted(ranges.begin(), ranges.end()));

    Bitmap broken = Bitmap::Unfilled(picture.Width(), picture.Height(), PixelFormat::Bgr24);
    try {
      RatioImageWhileMaking(
          broken, [](int, int last) { if (last > 100) throw Error("JPEG error #42"); }, {.threads = threads});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "JPEG error #42");
    }
  }
}

}  // namespace
}  // namespace sd
