// The sixteen-at-a-time channel sums against adding pixels one by one: runs
// of every length and start, flags none, sparse and dense, and a long run of
// the brightest pixels (the largest sums the vector lanes must hold).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "compensate/unflagged_sums.h"

namespace sd {
namespace {

void ExpectSameSums(const ChannelSums& got, const ChannelSums& expected) {
  EXPECT_EQ(got.count, expected.count);
  EXPECT_EQ(got.sum, expected.sum);
  EXPECT_EQ(got.squares, expected.squares);
}

TEST(UnflaggedSums, EqualOneByOneForEveryRunAndFlagDensity) {
  std::mt19937 random(7);
  constexpr int kWidth = 300;
  std::vector<std::uint8_t> bgr(3 * kWidth), flag(kWidth);
  for (std::uint8_t& v : bgr) v = static_cast<std::uint8_t>(random() % 4 == 0 ? 255 : random());
  for (int percentFlagged : {0, 3, 50, 100}) {
    for (std::uint8_t& f : flag) f = static_cast<int>(random() % 100) < percentFlagged;
    for (int first = 0; first < 40; ++first) {
      for (int last = first; last < kWidth; last += 1 + first % 5) {
        SCOPED_TRACE(testing::Message() << percentFlagged << "% flagged, " << first << ".." << last);
        ExpectSameSums(SumUnflaggedPixels(bgr.data(), flag.data(), first, last),
                       SumUnflaggedPixelsOneByOne(bgr.data(), flag.data(), first, last));
      }
    }
  }
}

TEST(UnflaggedSums, LongBrightRunDoesNotOverflow) {
  constexpr int kWidth = 100000;
  std::vector<std::uint8_t> bgr(3 * kWidth, 255), flag(kWidth, 0);
  flag[70001] = 1;
  const ChannelSums sums = SumUnflaggedPixels(bgr.data(), flag.data(), 0, kWidth - 1);
  EXPECT_EQ(sums.count, kWidth - 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(sums.sum[c], std::int64_t{255} * (kWidth - 1));
    EXPECT_EQ(sums.squares[c], std::int64_t{255 * 255} * (kWidth - 1));
  }
}

}  // namespace
}  // namespace sd
