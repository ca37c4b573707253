// The fast detection against the straightforward one: each region stage on
// mark planes of random regions (small and large, touching each other and
// the border, with ratio histograms that split and lumas that contrast, so
// that every stage takes back some regions and leaves others), and the whole
// detection on tiny and odd pictures and with foreign colour planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "analysis/whole_picture.h"
#include "ratio/colour_ratio.h"
#include "ratio/ratio_image.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"
#include "tests/fast/test_pictures.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

struct StagePlanes {
  BytePlane ratio, luma, cb, cr, mark;
  ColourPlanes colour;
};

// Codes drawn per cell of cell x cell pixels, one pixel in ten drawn again on
// its own; per cell the ratio values are split in two (or not) and the luma of
// rejected pixels lies below that of unmarked ones (or not).
StagePlanes RandomPlanes(int width, int height, int cell, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto code = [&]() -> std::uint8_t {
    const int d = draw(100);
    return d < 40 ? kNotCandidate : d < 65 ? kCandidate : d < 75 ? kReaccepted : kRejected;
  };
  const int cellColumns = (width + cell - 1) / cell;
  const int cellRows = (height + cell - 1) / cell;
  std::vector<std::uint8_t> cellCode(cellColumns * cellRows), split(cellColumns * cellRows),
      dark(cellColumns * cellRows);
  for (std::size_t i = 0; i < cellCode.size(); ++i) {
    cellCode[i] = code();
    split[i] = draw(3) != 0;
    dark[i] = draw(4) != 0;
  }
  StagePlanes p{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height),
                BytePlane(width, height), BytePlane(width, height),
                ColourPlanes{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height)}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = (y / cell) * cellColumns + x / cell;
      const std::uint8_t mark = draw(10) == 0 ? code() : cellCode[c];
      p.mark[y][x] = mark;
      p.ratio[y][x] = static_cast<std::uint8_t>(split[c] && draw(2) ? 30 + draw(40) : 150 + draw(100));
      const bool shaded = dark[c] && mark == kRejected;
      p.luma[y][x] = static_cast<std::uint8_t>(shaded ? 20 + draw(60) : 100 + draw(156));
      p.cb[y][x] = static_cast<std::uint8_t>(draw(256));
      p.cr[y][x] = static_cast<std::uint8_t>(draw(256));
      p.colour.red[y][x] = static_cast<std::uint8_t>(draw(256));
      p.colour.green[y][x] = static_cast<std::uint8_t>(draw(256));
      p.colour.blue[y][x] = static_cast<std::uint8_t>(draw(256));
    }
  }
  return p;
}

using Stage = std::function<void(StagePlanes&, IntPlane&, const AnalysisOptions&)>;

struct NamedStage {
  std::string name;
  Stage run;
};

std::vector<NamedStage> Stages() {
  const auto refine = [](std::uint8_t value, int minRegionSize, RefineMode mode) {
    return [=](StagePlanes& p, IntPlane& labels, const AnalysisOptions& options) {
      RefineRegionsByLocalThreshold(p.ratio, p.cb, p.cr, p.mark, labels, value, minRegionSize, 0.55f, mode, p.colour,
                                    options);
    };
  };
  return {
      {"reject candidates", refine(kCandidate, 40, RefineMode::kRejectBelowThreshold)},
      {"reject candidates, every region", refine(kCandidate, 1, RefineMode::kRejectBelowThreshold)},
      {"take back rejected", refine(kRejected, 40, RefineMode::kReacceptAboveLevel)},
      {"take back rejected, regions of 8", refine(kRejected, 8, RefineMode::kReacceptAboveLevel)},
      {"surround",
       [](StagePlanes& p, IntPlane& labels, const AnalysisOptions& options) {
         TestRegionsAgainstSurround(p.luma, p.cb, p.cr, p.mark, labels, kRejected, 1, options);
       }},
      {"surround, regions of 5",
       [](StagePlanes& p, IntPlane& labels, const AnalysisOptions& options) {
         TestRegionsAgainstSurround(p.luma, p.cb, p.cr, p.mark, labels, kRejected, 5, options);
       }},
      {"contact",
       [](StagePlanes& p, IntPlane& labels, const AnalysisOptions& options) {
         TestRegionsForShadowContact(p.cb, p.cr, p.mark, labels, kRejected, 1, options);
       }},
      {"contact of candidates, regions of 3",
       [](StagePlanes& p, IntPlane& labels, const AnalysisOptions& options) {
         TestRegionsForShadowContact(p.cb, p.cr, p.mark, labels, kCandidate, 3, options);
       }},
  };
}

// Every stage on the same planes, and the stages one after another as the
// detection runs them, fast (several thread counts) against reference.
// Returns, per stage, whether it changed any mark: a stage that never does
// would prove little.
std::vector<bool> ExpectSameStages(const StagePlanes& start) {
  const AnalysisOptions reference{.threads = 1, .engine = sd::Engine::kStraightforward};
  std::vector<bool> changed;
  StagePlanes chained = start;
  for (const NamedStage& stage : Stages()) {
    SCOPED_TRACE(stage.name);
    changed.push_back(false);
    for (const StagePlanes* input : {&start, static_cast<const StagePlanes*>(&chained)}) {
      StagePlanes expected = *input;
      IntPlane labels;
      stage.run(expected, labels, reference);
      if (expected.mark != input->mark) changed.back() = true;
      for (const Engine engine : test::FastEngines()) {
        for (int threads : {1, 2, 3}) {
          SCOPED_TRACE(test::Trace(engine, threads));
          StagePlanes fast = *input;
          stage.run(fast, labels, test::On(engine, threads));
          EXPECT_EQ(fast.mark, expected.mark);
          EXPECT_EQ(fast.cb, expected.cb);
          EXPECT_EQ(fast.cr, expected.cr);
        }
      }
    }
    IntPlane labels;
    stage.run(chained, labels, reference);
  }
  return changed;
}

TEST(FastDetectionStages, EqualTheReferenceOnRandomRegions) {
  struct Case {
    int width, height, cell;
  };
  std::vector<bool> changedSomewhere(Stages().size(), false);
  for (const Case c : {Case{1, 1, 1}, Case{9, 1, 2}, Case{1, 9, 2}, Case{5, 5, 1}, Case{6, 6, 2}, Case{7, 13, 3},
                       Case{11, 4, 2}, Case{67, 45, 1}, Case{67, 45, 4}, Case{130, 97, 9}, Case{211, 150, 17}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " cells of " + std::to_string(c.cell));
    const std::vector<bool> changed = ExpectSameStages(RandomPlanes(c.width, c.height, c.cell, c.width * 31u + c.height + c.cell));
    for (std::size_t i = 0; i < changed.size(); ++i) changedSomewhere[i] = changedSomewhere[i] || changed[i];
  }
  for (std::size_t i = 0; i < changedSomewhere.size(); ++i) EXPECT_TRUE(changedSomewhere[i]) << Stages()[i].name;
}

// The whole detection on pictures down to one pixel, one row and one column,
// with a ratio image of noise, so that every mark code turns up: every
// thread count gives the reference's marks and picture.
TEST(FastDetection, EqualsTheReferenceOnSmallAndOddPictures) {
  using testing_fast::NoisePlane;
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{1, 17}, Size{17, 1}, Size{2, 2}, Size{6, 6}, Size{33, 5}, Size{70, 3},
                          Size{97, 61}}) {
    const int w = size.width, h = size.height;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bitmap picture = testing_fast::PictureOf(NoisePlane(w, h, 1), NoisePlane(w, h, 2), NoisePlane(w, h, 3));
    Bitmap ratio(w, h, PixelFormat::Indexed8);
    const BytePlane values = NoisePlane(w, h, 4);
    for (int y = 0; y < h; ++y) std::copy(values[y], values[y] + w, ratio.Row(y));
    const ColourPlanes colour = SplitColour(picture);
    const DetectionResult expected = DetectShadows(picture, ratio, colour, {.threads = 1, .engine = sd::Engine::kStraightforward});
    for (const Engine engine : test::FastEngines()) {
      for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(test::Trace(engine, threads));
        const DetectionResult fast = DetectShadows(picture, ratio, colour, test::On(engine, threads));
        EXPECT_TRUE(fast.marks == expected.marks);
        EXPECT_TRUE(fast.detection == expected.detection);
      }
    }
  }
}

// The detection takes the colour planes as given: planes of another picture
// of the same size must give the reference's bytes too (the rejected pixels
// take their chroma from them), whatever the fast path keeps of its own.
TEST(FastDetection, EqualsTheReferenceWithTheColourPlanesOfAnotherPicture) {
  using testing_fast::NoisePlane;
  const BytePlane scene = testing_fast::ScenePlane(160, 120);
  const Bitmap picture = testing_fast::PictureOf(scene, NoisePlane(160, 120, 3), scene);
  const Bitmap other = testing_fast::PictureOf(NoisePlane(160, 120, 4), scene, NoisePlane(160, 120, 5));
  const AnalysisOptions reference{.threads = 1, .engine = sd::Engine::kStraightforward};
  const RatioResult ratio = RatioImage(picture, reference);
  const ColourPlanes foreign = RatioImage(other, reference).colour;
  const DetectionResult expected = DetectShadows(picture, ratio.ratio, foreign, reference);
  for (const Engine engine : test::FastEngines()) {
    SCOPED_TRACE(EngineName(engine));
    const DetectionResult fast = DetectShadows(picture, ratio.ratio, foreign, test::On(engine, 2));
    EXPECT_TRUE(fast.marks == expected.marks);
    EXPECT_TRUE(fast.detection == expected.detection);
  }
  // Rejected pixels remain, so the colour planes matter.
  EXPECT_NE(std::count(expected.marks.Data(), expected.marks.Data() + expected.marks.Size(), kRejected), 0);
}

}  // namespace
}  // namespace sd
