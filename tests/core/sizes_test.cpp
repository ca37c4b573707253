// Sizes in messages: the bytes the largest rasters need pass what an int64
// holds, and must still read as what they are.
#include "core/sizes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sd {
namespace {

TEST(FormatBytes, GivesTheLargestUnitBelowTheSizeWithOneDecimal) {
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1.5 * (1 << 30), "1.5 GB"},
      {std::ldexp(1.0, 50), "1.0 PB"},
      {9223372036854775807.0, "8.0 EB"},                          // the largest int64
      {19 * std::pow(2147483647.0, 2) + (160 << 20), "76.0 EB"},  // beyond it
      {std::ldexp(1.0, 70), "1024.0 EB"},                         // no unit past EB
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace sd
