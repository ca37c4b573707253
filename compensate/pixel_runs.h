// Work on a stretch of consecutive BGR pixels of one row (internal to
// compensate/): mapping them through per-channel tables, and summing those
// that a byte per pixel selects. Both go 16 pixels or more at a time with
// the pixel kernels, plain loops without.
#pragma once

#include <cstdint>

#include "compensate/linear_correction.h"
#include "core/engine.h"

namespace sd {

// Whether the engine runs the pixel kernels: the AVX-512 one, where the
// processor also has VBMI.
bool UsesPixelKernels(Engine engine);

// out[3i + c] = table[256c + in[3i + c]] for the `count` BGR pixels of `in`
// (c = 0 blue, 1 green, 2 red); `in` and `out` may not overlap.
void MapThroughChannelTables(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out,
                             bool kernels);

// The sums of the pixels x0 .. x0 + count - 1 of the row `bgr` whose byte in
// the row `skip` is 0. Both rows may be read from their start.
ChannelSums SumOfPixelsNotSkipped(const std::uint8_t* bgr, const std::uint8_t* skip, int x0, int count, bool kernels);

// The sums of the pixels x0 .. x0 + count - 1 of the row `bgr` whose mark in
// the row `marks` is a lit code (IsLitMark). Both rows may be read from their
// start.
ChannelSums SumOfLitPixels(const std::uint8_t* bgr, const std::uint8_t* marks, int x0, int count, bool kernels);

}  // namespace sd
