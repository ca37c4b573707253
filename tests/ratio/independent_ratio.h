// A second derivation of the ratio image for the end-to-end test, written
// apart from the library: flat arrays, mirroring by a closed formula, both
// derivative kernels built directly, and the 95 % count in integers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bitmap.h"

namespace sd::testing_ratio {

// Every stage of the ratio image of a 24-bit picture, each plane row after row.
struct IndependentStages {
  std::vector<std::uint8_t> mapped;  // the Gaussian-mapped ratios
  std::vector<float> gx, gy;         // their column and row derivatives
  std::vector<float> orientation, coherence, energy;
  float energyScale = 0;             // 0.75 x the largest energy
  std::vector<float> along, across;  // the widths of each pixel's kernel
  std::vector<float> kernels;        // each pixel's normalised 7 x 7 kernel
  std::vector<std::uint8_t> ratio;   // the smoothed result
};
IndependentStages IndependentRatioImage(const Bitmap& picture);

}  // namespace sd::testing_ratio
