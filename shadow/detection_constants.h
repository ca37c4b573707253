// The settings with which the detection runs its region stages (internal to
// shadow/), the same for its straightforward and its fast computation.
#pragma once

namespace sd {

// Regions of fewer pixels are too small to judge by their own histogram.
constexpr int kMinRefineRegionSize = 40;
constexpr float kMinSeparability = 0.55f;

}  // namespace sd
