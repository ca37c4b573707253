// Invalid pixels (no data) in the analysis: left out of the histograms and
// the region stages, never shadow; a plane that marks every pixel valid
// changes nothing; and the fast path keeps the reference's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/whole_picture.h"
#include "core/error.h"
#include "ratio/colour_ratio.h"
#include "ratio/ratio_image.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"
#include "tests/concomp/plane_text.h"
#include "tests/fast/test_pictures.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

using testing_fast::NoisePlane;
using testing_fast::PictureOf;

// A shadowed scene (large regions, so that every stage has work).
Bitmap Scene(int width, int height) {
  const BytePlane scene = testing_fast::ScenePlane(width, height);
  BytePlane green = scene, blue = scene;
  for (std::size_t i = 0; i < green.Size(); ++i) {
    green.Data()[i] = static_cast<std::uint8_t>(green.Data()[i] * 3 / 4);
    blue.Data()[i] = static_cast<std::uint8_t>(255 - blue.Data()[i] / 2);
  }
  return PictureOf(scene, green, blue);
}

// Invalid: a collar `border` pixels wide and scattered single pixels.
ValidityPlane CollarAndHoles(int width, int height, int border) {
  ValidityPlane valid(width, height);
  const BytePlane noise = NoisePlane(width, height, 7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool collar = x < border || y < border || x >= width - border || y >= height - border;
      valid[y][x] = collar || noise[y][x] < 8 ? 0 : 255;
    }
  return valid;
}

struct Analysis {
  RatioResult ratio;
  DetectionResult detection;
};

Analysis Analyse(const Bitmap& picture, const ValidityPlane& valid, const AnalysisOptions& options) {
  RatioResult ratio = RatioImage(picture, valid, options);
  DetectionResult detection = DetectShadows(picture, ratio.ratio, ratio.colour, valid, options);
  return {std::move(ratio), std::move(detection)};
}

TEST(Validity, FastPathGivesTheReferenceBytesForEveryThreadCount) {
  for (const auto& [width, height] : {std::pair{160, 120}, std::pair{67, 41}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Bitmap picture = Scene(width, height);
    const ValidityPlane valid = CollarAndHoles(width, height, 9);
    const Analysis expected = Analyse(picture, valid, {.threads = 1, .engine = sd::Engine::kStraightforward});
    for (const Engine engine : test::FastEngines()) {
      for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(test::Trace(engine, threads));
        const Analysis fast = Analyse(picture, valid, test::On(engine, threads));
        ASSERT_TRUE(fast.ratio.ratio == expected.ratio.ratio);
        EXPECT_TRUE(fast.detection.marks == expected.detection.marks);
        EXPECT_TRUE(fast.detection.detection == expected.detection.detection);
        // Without colour planes, over the picture.
        const PictureAnalysis over = AnalysePicture(picture, valid, test::On(engine, threads));
        ASSERT_TRUE(over.ratio == expected.ratio.ratio);
        EXPECT_TRUE(over.detection.marks == expected.detection.marks);
        EXPECT_TRUE(over.detection.detection == expected.detection.detection);
      }
    }
  }
}

TEST(Validity, EveryPixelValidIsThePlainAnalysis) {
  const Bitmap picture = Scene(96, 80);
  ValidityPlane allValid(96, 80);
  allValid.Fill(1);
  for (const AnalysisOptions options : {AnalysisOptions{.engine = Engine::kStraightforward}, AnalysisOptions{.threads = 2}}) {
    const Analysis plain = Analyse(picture, ValidityPlane{}, options);
    const Analysis valid = Analyse(picture, allValid, options);
    EXPECT_TRUE(valid.ratio.ratio == plain.ratio.ratio);
    EXPECT_TRUE(valid.detection.marks == plain.detection.marks);
    EXPECT_TRUE(valid.detection.detection == plain.detection.detection);
  }
}

TEST(Validity, InvalidPixelsAreMarkedAndNeverShadow) {
  const Bitmap picture = Scene(120, 90);
  const ValidityPlane valid = CollarAndHoles(120, 90, 12);
  for (const AnalysisOptions options : {AnalysisOptions{.engine = Engine::kStraightforward}, AnalysisOptions{.threads = 2}}) {
    const Analysis result = Analyse(picture, valid, options);
    int shadow = 0;
    for (std::size_t i = 0; i < valid.Size(); ++i) {
      const std::uint8_t mark = result.detection.marks.Data()[i];
      if (valid.Data()[i] == 0) {
        ASSERT_EQ(mark, kInvalid) << i;
      }
      shadow += mark == kCandidate || mark == kReaccepted;
    }
    EXPECT_GT(shadow, 0);  // the valid part still has its shadows
  }
}

TEST(Validity, NoValidPixelGivesNoShadowAndNoError) {
  const Bitmap picture = Scene(20, 20);
  const ValidityPlane noneValid(20, 20);
  for (const AnalysisOptions options : {AnalysisOptions{.engine = Engine::kStraightforward}, AnalysisOptions{.threads = 2}}) {
    const Analysis result = Analyse(picture, noneValid, options);
    for (std::size_t i = 0; i < noneValid.Size(); ++i) ASSERT_EQ(result.detection.marks.Data()[i], kInvalid);
  }
}

TEST(Validity, InvalidPixelsAreLeftOutOfTheRatioHistogram) {
  // A picture beside a collar of another colour: with the collar invalid the
  // histogram is that of the picture alone.
  const Bitmap inner = Scene(40, 30);
  const Bitmap framed = [&] {
    Bitmap out(60, 50, PixelFormat::Bgr24);  // white collar
    for (int y = 0; y < 30; ++y) std::copy_n(inner.Row(y), 3 * 40, out.Row(y + 10) + 3 * 10);
    return out;
  }();
  ValidityPlane valid(60, 50);
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) valid[y][x] = 1;
  EXPECT_EQ(HistogramOfRatios(SplitColour(framed), valid), HistogramOfRatios(SplitColour(inner)));
}

TEST(Validity, RimOfARegionLeavesInvalidNeighboursOutLikeTheBorder) {
  // A rejected region ('R') with shadow ('s') on its right. On its left an
  // invalid column ('x') counts as little as the picture's border: the rim
  // is then the right column only, all of it in contact, and the region is
  // taken back. Counted as outside, the invalid column would halve the share.
  const auto code = [](char c) -> int {
    return c == 'R' ? kRejected : c == 's' ? kCandidate : c == 'x' ? kInvalid : kNotCandidate;
  };
  const auto row = [](int regionWidth, bool invalidLeft) {
    return std::string(invalidLeft ? "x" : "") + std::string(regionWidth, 'R') + "s" + std::string(28, '.');
  };
  for (int regionWidth : {3, 100}) {  // the wide one takes the 64-column path
    for (const AnalysisOptions options : {AnalysisOptions{.engine = Engine::kStraightforward}, AnalysisOptions{.threads = 2}}) {
      for (bool invalidLeft : {false, true}) {
        SCOPED_TRACE(std::to_string(regionWidth) + (invalidLeft ? " invalid column" : " border"));
        BytePlane mark = test::PlaneFromText(std::vector<std::string>(3, row(regionWidth, invalidLeft)), code);
        BytePlane cb(mark.Width(), mark.Height()), cr(mark.Width(), mark.Height());
        IntPlane labels(mark.Width(), mark.Height());
        TestRegionsForShadowContact(cb, cr, mark, labels, kRejected, 1, options);
        const int first = invalidLeft ? 1 : 0;
        EXPECT_EQ(mark[1][first], kReaccepted);
        if (invalidLeft) {
          EXPECT_EQ(mark[1][0], kInvalid);
        }
      }
    }
  }
}

TEST(Validity, PlaneOfAnotherSizeIsRefused) {
  const Bitmap picture = Scene(20, 20);
  EXPECT_THROW(RatioImage(picture, ValidityPlane(19, 20)), Error);
  const RatioResult ratio = RatioImage(picture);
  EXPECT_THROW(DetectShadows(picture, ratio.ratio, ratio.colour, ValidityPlane(20, 21)), Error);
}

}  // namespace
}  // namespace sd
