// The work on stretches of pixels (16 or more at a time with the pixel
// kernels) against plain loops: every length up to a few blocks, so that each
// channel phase and each partial last block is met, at several places in a
// row that is exactly as long as it must be; nothing written beyond the
// pixels; and sums long enough that 32-bit partial sums of squares would
// overflow.
#include "compensate/pixel_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compensate/region_correction.h"

namespace sd {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

template <typename Take>
ChannelSums PlainSums(const std::uint8_t* bgr, int x0, int count, Take take) {
  ChannelSums sums;
  for (int x = x0; x < x0 + count; ++x)
    if (take(x)) sums.Add(bgr + 3 * x);
  return sums;
}

void ExpectEqual(const ChannelSums& actual, const ChannelSums& expected) {
  EXPECT_EQ(actual.count, expected.count);
  EXPECT_EQ(actual.sum, expected.sum);
  EXPECT_EQ(actual.squares, expected.squares);
}

// Without the pixel kernels, and with them where the processor runs them.
std::vector<bool> KernelChoices() {
  if (!ProcessorRuns(Engine::kAvx512) || !UsesPixelKernels(Engine::kAvx512)) return {false};
  return {false, true};
}

TEST(PixelRuns, MapEveryLengthAndAlignmentAsThePlainLookup) {
  const std::vector<std::uint8_t> table = RandomBytes(768, 5);
  const std::vector<std::uint8_t> in = RandomBytes(3 * 300 + 64, 6);
  constexpr std::uint8_t kUntouched = 0xA5;
  for (const bool kernels : KernelChoices()) {
    for (int offset : {0, 1, 5}) {
      for (int count = 0; count <= 300; ++count) {
        std::vector<std::uint8_t> out(3 * count + 2 * 64, kUntouched);
        MapThroughChannelTables(in.data() + offset, count, table.data(), out.data() + 64, kernels);
        for (int i = 0; i < 3 * count; ++i) {
          ASSERT_EQ(out[64 + i], table[256 * (i % 3) + in[offset + i]])
              << count << " pixels, byte " << i << ", kernels " << kernels;
        }
        for (int i = 0; i < 64; ++i) {
          ASSERT_EQ(out[i], kUntouched) << count << " pixels";
          ASSERT_EQ(out[64 + 3 * count + i], kUntouched) << count << " pixels";
        }
      }
    }
  }
}

// Rows exactly as long as the stretch's end, so that a read past it shows
// under the address sanitizer.
TEST(PixelRuns, SumEveryStretchAsThePlainLoop) {
  const std::vector<std::uint8_t> allBgr = RandomBytes(3 * 120, 7);
  // Marks of every code the planes hold: lit 0 and 255, shadow 1 and 2, no data 3.
  constexpr std::uint8_t kCodes[] = {0, 1, 2, 3, 255};
  std::vector<std::uint8_t> allMarks = RandomBytes(120, 8), allSkip = RandomBytes(120, 9);
  for (std::uint8_t& mark : allMarks) mark = kCodes[mark % 5];
  for (std::uint8_t& flag : allSkip) flag = flag % 3 == 0 ? flag : 0;
  for (const bool kernels : KernelChoices()) {
    for (int end = 0; end <= 120; ++end) {
      const std::vector<std::uint8_t> bgr(allBgr.begin(), allBgr.begin() + 3 * end);
      const std::vector<std::uint8_t> marks(allMarks.begin(), allMarks.begin() + end);
      const std::vector<std::uint8_t> skip(allSkip.begin(), allSkip.begin() + end);
      for (int x0 = 0; x0 <= end; ++x0) {
        SCOPED_TRACE("pixels " + std::to_string(x0) + " to " + std::to_string(end) + ", kernels " +
                     std::to_string(kernels));
        const int count = end - x0;
        ExpectEqual(SumOfPixelsNotSkipped(bgr.data(), skip.data(), x0, count, kernels),
                    PlainSums(bgr.data(), x0, count, [&](int x) { return skip[x] == 0; }));
        ExpectEqual(SumOfLitPixels(bgr.data(), marks.data(), x0, count, kernels),
                    PlainSums(bgr.data(), x0, count, [&](int x) { return IsLitMark(marks[x]); }));
      }
    }
  }
}

TEST(PixelRuns, SumALongStretchOfWhitePixelsExactly) {
  constexpr int kCount = 400000;  // 25 000 blocks of 16 pixels of 255
  const std::vector<std::uint8_t> white(3 * kCount, 255);
  const std::vector<std::uint8_t> none(kCount, 0);
  for (const bool kernels : KernelChoices()) {
    const ChannelSums sums = SumOfPixelsNotSkipped(white.data(), none.data(), 0, kCount, kernels);
    EXPECT_EQ(sums.count, kCount);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(sums.sum[c], 255LL * kCount);
      EXPECT_EQ(sums.squares[c], 255LL * 255 * kCount);
    }
  }
}

}  // namespace
}  // namespace sd
