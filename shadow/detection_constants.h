// The settings with which the detection runs its region stages, the same
// for its straightforward and its fast computation.
#pragma once

#include <cstdint>

namespace sd {

// Regions of fewer pixels are too small to judge by their own histogram.
constexpr int kMinRefineRegionSize = 40;
constexpr float kMinSeparability = 0.55f;

// The chroma a stage gives the pixels it takes back (which the detection
// picture shows white all the same).
struct Chroma {
  std::uint8_t cb;
  std::uint8_t cr;
};
constexpr Chroma kRefinedChroma{100, 100};   // taken back by the local threshold
constexpr Chroma kSurroundChroma{200, 100};  // by the surround contrast test
constexpr Chroma kContactChroma{255, 255};   // by the shadow contact test

}  // namespace sd
