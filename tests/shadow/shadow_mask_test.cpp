// The shadow mask of the final marks and its shadow pixels counted.
#include "shadow/shadow_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace sd {
namespace {

TEST(ShadowMask, CountIsTheMasksShadowPixels) {
  // Every mark code, on planes with a ragged end and past the count's blocks
  // of 2^24 marks.
  for (const auto& [width, height] : {std::pair{7, 3}, std::pair{4099, 4099}}) {
    BytePlane marks = BytePlane::Unfilled(width, height);
    for (std::size_t i = 0; i < marks.Size(); ++i) marks.Data()[i] = static_cast<std::uint8_t>(i * 3 % 7);
    const BytePlane mask = ShadowMask(marks);
    const auto expected = std::count(mask.Data(), mask.Data() + mask.Size(), 255);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(CountShadowPixels(marks), expected) << width << " x " << height;
  }
}

}  // namespace
}  // namespace sd
