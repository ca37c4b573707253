// The whole analysis, fast and reference, byte for byte.
#include <gtest/gtest.h>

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
  const AnalysisOptions reference{.threads = 1, .reference = true};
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

}  // namespace
}  // namespace sd
