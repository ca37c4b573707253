// Each fast stage against its straightforward counterpart, so that a
// difference shows where it starts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/row_pointers.h"
#include "ratio/anisotropic_smooth.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
#include "ratio/ratio_image.h"
#include "ratio/structure_tensor.h"
#include "shadow/otsu.h"
#include "tests/fast/test_pictures.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

using testing_fast::PlaneCases;

// The first (row, column) where the float plane differs from the array bit
// for bit, or "" when they agree.
std::string FirstDifference(const FloatPlane& fast, const ARRAY2D<float>& reference) {
  // The whole row is compared first, and single pixels are searched only in a row that differs.
  // memcmp tells -0.0 from 0.0 and accepts NaNs with equal bits, unlike ==. The loops take their
  // bounds from the fast plane, so the reference must be at least as large.
  for (int y = 0; y < fast.Height(); ++y) {
    if (std::memcmp(fast.Row(y), reference.Data[y], sizeof(float) * fast.Width()) == 0) continue;
    for (int x = 0; x < fast.Width(); ++x) {
      if (std::memcmp(&fast[y][x], &reference.Data[y][x], sizeof(float)) != 0) {
        // std::to_string prints six decimals, so two values that differ only in their last bits
        // can read the same here; the position still tells where to look.
        return "(" + std::to_string(y) + ", " + std::to_string(x) + "): " + std::to_string(fast[y][x]) + " vs " +
               std::to_string(reference.Data[y][x]);
      }
    }
  }
  return "";
}

TEST(FastSmoothing, TensorFieldsEqualTheReferenceArrays) {
  // Tall planes: several steps of gradient rows per band, in the vector
  // kernels and (narrow) in the per-pixel code.
  std::vector<testing_fast::PlaneCase> cases = PlaneCases();
  cases.push_back({"noise 9x100, narrow and tall", testing_fast::NoisePlane(9, 100, 21)});
  cases.push_back({"noise 40x150, tall", testing_fast::NoisePlane(40, 150, 22)});
  // Flat stretches, whose pixels share their energy: one value; two values
  // with a pixel of another in each (the largest energy a few pixels from
  // it, where the stretch looks flat close by); and the same beside noise.
  BytePlane flat(30, 20);
  flat.Fill(77);
  cases.push_back({"flat 30x20", flat});
  BytePlane stretches(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) stretches[y][x] = x < 30 ? 77 : 140;
  stretches[10][12] = 200;
  stretches[30][45] = 0;
  cases.push_back({"flat stretches of two values, a bump in each", stretches});
  BytePlane besideNoise = testing_fast::NoisePlane(60, 50, 23);
  for (int y = 0; y < 40; ++y) std::memcpy(besideNoise.Row(y), stretches.Row(y), 60);
  cases.push_back({"the same above noise", besideNoise});
  for (const auto& c : cases) {
    STRUCTURE_ANISOTROPIC_SMOOTH<std::uint8_t, std::uint8_t> reference;
    reference.SetRadius(3);
    reference.Run(RowPointers(c.plane).data(), c.plane.Height(), c.plane.Width());
    float largest = -100000000.0f;
    for (int y = 0; y < c.plane.Height(); ++y)
      for (int x = 0; x < c.plane.Width(); ++x) largest = std::max(largest, reference.EdgeEnergy.Data[y][x]);
    const testing_fast::SmoothingRows padded = testing_fast::SmoothingRowsOf(c.plane);
    for (const Engine engine : test::FastEngines()) {
      for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(c.name + ", " + test::Trace(engine, threads));
        const StructureFields fast = FastStructureFields(c.plane, test::On(engine, threads));
        EXPECT_EQ(FirstDifference(fast.orientation, reference.Orientation), "");
        EXPECT_EQ(FirstDifference(fast.coherence, reference.Coherence), "");
        EXPECT_EQ(FirstDifference(fast.energy, reference.EdgeEnergy), "");
        EXPECT_EQ(fast.energyScale, EnergyScale(largest));
        // The smoothing's first pass finds the same largest energy from the
        // gradients alone.
        EXPECT_EQ(LargestEdgeEnergy(padded.rows.data(), c.plane.Height(), c.plane.Width(), {0, c.plane.Height()},
                                    kNoEnergyYet, test::On(engine, threads)),
                  largest);
      }
    }
  }
}

TEST(FastSmoothing, ResultEqualsTheReferenceForAnyThreadCount) {
  for (const auto& c : PlaneCases()) {
    const BytePlane reference = SmoothMappedRatios(c.plane);
    // The 121 rows of the 203-wide scene come in one range on one thread and
    // in the shortest ranges (32 rows) on more, so that each worker gets two.
    for (const Engine engine : test::FastEngines()) {
      for (int threads : {1, 2, 7, 200}) {
        SCOPED_TRACE(c.name + ", " + test::Trace(engine, threads));
        EXPECT_TRUE(FastSmoothMappedRatios(c.plane, test::On(engine, threads)) == reference);
      }
    }
  }
}

TEST(FastSmoothing, RefusesPlanesBelowFiveByFive) {
  EXPECT_THROW(FastSmoothMappedRatios(BytePlane(4, 9), {.threads = 1}), Error);
  EXPECT_THROW(FastSmoothMappedRatios(BytePlane(9, 4), {.threads = 1}), Error);
}

TEST(FastColour, MappedRatiosEqualTheReference) {
  for (const auto& c : PlaneCases()) {
    const int w = c.plane.Width(), h = c.plane.Height();
    const Bitmap picture =
        testing_fast::PictureOf(c.plane, testing_fast::NoisePlane(w, h, 11), testing_fast::NoisePlane(w, h, 12));
    const ColourPlanes colour = SplitColour(picture);
    const float threshold = RatioThreshold(HistogramOfRatios(colour), std::int64_t{w} * h);
    for (const Engine engine : test::FastEngines()) {
      SCOPED_TRACE(c.name + ", " + test::Trace(engine, 2));
      EXPECT_TRUE(testing_fast::MappedRatiosOf(picture, test::On(engine, 2)) == MapRatios(colour, threshold));
    }
  }
}

TEST(FastOtsu, EqualsBothReferenceOperations) {
  // The fixed seed gives the same 120 histograms on every run, 20 for each of the six sizes.
  std::mt19937 generator(3);
  std::vector<Histogram> histograms;
  for (int occupied : {1, 2, 3, 10, 40, 256}) {
    for (int repeat = 0; repeat < 20; ++repeat) {
      Histogram histogram{};
      // Draws may hit the same bin again and then add up, so the number of filled bins is at most
      // the one asked for; with 1 there is a single grey level and nothing to split. Even 256
      // draws of 5000 sum to 1280000, well within 32 bits.
      for (int k = 0; k < occupied; ++k) histogram[generator() % 256] += 1 + generator() % 5000;
      histograms.push_back(histogram);
    }
  }
  for (const Histogram& histogram : histograms) {
    std::int32_t total = 0;
    for (std::int32_t count : histogram) total += count;
    // One call yields both the threshold and the separability, which the reference computes in two
    // separate functions.
    const OtsuSplit fast = FastOtsu(histogram, total);
    EXPECT_EQ(fast.threshold, OtsuThreshold(histogram, total));
    const float separability = OtsuSeparability(histogram, total);
    // Compared by bits, so a difference in the last place of the float fails too.
    EXPECT_EQ(std::memcmp(&fast.separability, &separability, sizeof(float)), 0);
  }
}

}  // namespace
}  // namespace sd
