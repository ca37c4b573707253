// The mapping of pixels through per-channel tables (64 bytes at a time where
// the processor allows) against the plain lookup: every length up to a few
// blocks, so that each channel phase and each partial last block is met, at
// every alignment, and nothing written beyond the pixels.
#include "compensate/channel_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace sd {
namespace {

TEST(ChannelTables, MapEveryLengthAndAlignmentAsThePlainLookup) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> table(768);
  for (std::uint8_t& entry : table) entry = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> in(3 * 300 + 64);
  for (std::uint8_t& byte : in) byte = static_cast<std::uint8_t>(random());

  constexpr std::uint8_t kUntouched = 0xA5;
  for (int offset : {0, 1, 5}) {
    for (int count = 0; count <= 300; ++count) {
      std::vector<std::uint8_t> out(3 * count + 2 * 64, kUntouched);
      MapThroughChannelTables(in.data() + offset, count, table.data(), out.data() + 64);
      for (int i = 0; i < 3 * count; ++i) {
        ASSERT_EQ(out[64 + i], table[256 * (i % 3) + in[offset + i]]) << count << " pixels, byte " << i;
      }
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out[i], kUntouched) << count << " pixels";
        ASSERT_EQ(out[64 + 3 * count + i], kUntouched) << count << " pixels";
      }
    }
  }
}

}  // namespace
}  // namespace sd
