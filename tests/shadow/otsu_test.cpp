/*
 * Tests the histogram threshold and the separability measure on small histograms whose answers can
 * be worked out by hand. Both functions take the sample count beside the histogram, and Make keeps
 * the two in step.
 */
#include "shadow/otsu.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/error.h"

namespace sd {
namespace {

struct Filled {
  Histogram histogram{};
  std::int32_t total = 0;
};

// A histogram from (level, count) pairs.
Filled Make(const std::vector<std::pair<int, int>>& bins) {
  Filled out;
  for (const auto& [level, count] : bins) {
    // Adding lets a level appear in several pairs.
    out.histogram[level] += count;
    out.total += count;
  }
  return out;
}

TEST(Otsu, OneOccupiedBinGivesThresholdZeroAndNoSeparability) {
  for (const auto& [level, count] : std::vector<std::pair<int, int>>{{0, 1}, {0, 40}, {37, 5}, {255, 1000}}) {
    const Filled h = Make({{level, count}});
    // No split leaves samples on both sides, so the threshold is 0 even for level 255.
    EXPECT_EQ(OtsuThreshold(h.histogram, h.total), 0) << level;
    EXPECT_EQ(OtsuSeparability(h.histogram, h.total), 0.0f) << level;
  }
}

// Two occupied levels a < b: the split lies right after a, and the classes
// separate perfectly.
TEST(Otsu, TwoOccupiedBinsSplitAtTheLowerOne) {
  const std::vector<std::vector<std::pair<int, int>>> cases = {
      {{0, 1}, {255, 1}}, {{10, 30}, {200, 70}}, {{100, 1}, {101, 99}}, {{254, 3}, {255, 5}}, {{7, 500}, {9, 1}}};
  for (const auto& bins : cases) {
    const Filled h = Make(bins);
    EXPECT_EQ(OtsuThreshold(h.histogram, h.total), bins[0].first);
    // Neither class has any spread, so the variance between them is the whole variance.
    EXPECT_EQ(OtsuSeparability(h.histogram, h.total), 1.0f) << bins[0].first;
  }
}

TEST(Otsu, OneSampleInEveryBin) {
  Filled h;
  h.histogram.fill(1);
  h.total = 256;
  // Levels 0 to 127 and 128 to 255 form equal halves.
  EXPECT_EQ(OtsuThreshold(h.histogram, h.total), 127);
  // (65535 - 16383) / 65535 for the exact halves.
  EXPECT_NEAR(OtsuSeparability(h.histogram, h.total), 0.75, 1e-4);
}

TEST(Otsu, ThreeClustersSplitAtTheWidestGap) {
  const Filled h = Make({{10, 30}, {11, 30}, {200, 40}});
  EXPECT_EQ(OtsuThreshold(h.histogram, h.total), 11);
  // Ten times the counts leave the proportions, and so the threshold, unchanged.
  const Filled scaled = Make({{10, 300}, {11, 300}, {200, 400}});
  EXPECT_EQ(OtsuThreshold(scaled.histogram, scaled.total), 11);
}

TEST(Otsu, RefusesAnEmptyHistogram) {
  const Histogram empty{};
  EXPECT_THROW(OtsuThreshold(empty, 0), Error);
  EXPECT_THROW(OtsuSeparability(empty, 0), Error);
}

}  // namespace
}  // namespace sd
