// The structure-tensor smoothing of the mapped ratios, computed fast: row
// bands on several threads, vector kernels where the processor has them, and
// no full-size gradient planes. The bytes equal those of SmoothMappedRatios.
#pragma once

#include <cstdint>
#include <optional>

#include "core/plane.h"

namespace sd {

// SmoothMappedRatios(mapped) on `threads` threads (0 = one per core). mapped
// must be at least 5 x 5 (else sd::Error). Besides the result it holds a
// padded copy of mapped and, per thread, the gradients, orientation,
// coherence and edge energy of the rows it is smoothing. The largest edge
// energy comes first, from estimated gradients and the exact ones of the few
// pixels that may beat it (ratio/gradient_estimate.h).
BytePlane FastSmoothMappedRatios(const BytePlane& mapped, int threads);

// The same, written into out[y][x] for the mapped plane's rows y and columns
// x (for example the rows of the picture that shows the result): no result
// plane, no copy. Nothing is written when mapped is too small (sd::Error).
void FastSmoothMappedRatiosInto(const BytePlane& mapped, int threads, std::uint8_t* const* out);

// The first stages of the same computation on their own, for checking them
// one by one: the orientation, coherence and edge energy of every pixel
// (mapped's size) and 0.75 times the largest edge energy, as the
// straightforward smoothing leaves them in its arrays.
struct StructureFields {
  FloatPlane orientation;
  FloatPlane coherence;
  FloatPlane energy;
  float energyScale;
};
StructureFields FastStructureFields(const BytePlane& mapped, int threads);

// The same computation over some rows of a picture too large to hold whole,
// a band of rows at a time. mapped[r] points at mapped row r of a picture of
// rows x cols (at least 5 x 5, else sd::Error); the rows [first, last) need
// only the rows within kSmoothingHalo of them (the others may be null).
inline constexpr int kSmoothingHalo = 6;

// The larger of `largest` and the largest edge energy of the rows [first,
// last): over all bands, starting from -1e8, the largest of the whole
// picture, of which EnergyScale gives the scale.
float LargestEnergyOfRows(const std::uint8_t* const* mapped, int rows, int cols, int first, int last, float largest,
                          int threads);

// The smoothed rows [first, last) into out[i] (i in [first, last)), with the
// whole picture's energy scale (without it, that of these rows, found by a
// first pass over their gradients). Holds the rows' padded copy and, per
// thread, the fields of 128 rows.
void SmoothRowsInto(const std::uint8_t* const* mapped, int rows, int cols, int first, int last,
                    std::optional<float> energyScale, int threads, std::uint8_t* const* out);

// The smoothing of a whole plane whose rows lie in memory with
// kSmoothingPad spare bytes before and after their cols bytes: their ends are
// mirrored into those bytes, and no padded copy is made (a byte a pixel
// less). rows x cols at least 5 x 5, else sd::Error.
inline constexpr int kSmoothingPad = 4;
void SmoothPaddedRowsInto(std::uint8_t* const* mapped, int rows, int cols, int threads, std::uint8_t* const* out);

}  // namespace sd
