// The structure-tensor smoothing of the mapped ratios, computed fast: row
// ranges on several threads, the vector kernels of the AVX-512 engine, and no
// full-size gradient planes. The bytes equal those of SmoothMappedRatios.
#pragma once

#include <cstdint>

#include "core/analysis_options.h"
#include "core/plane.h"
#include "core/row_range.h"

namespace sd {

// The mapped ratios as the smoothing reads them: row y's cols bytes at
// mapped[y][0..cols), with kSmoothingPad spare bytes before and after them
// that MirrorRowEnds fills with the row's mirrored ends (the vector kernels
// then need no border cases). A band of rows reads the mapped rows within
// kSmoothingHalo of it; the others may be null.
inline constexpr int kSmoothingPad = 4;
inline constexpr int kSmoothingHalo = 6;
void MirrorRowEnds(std::uint8_t* row, int cols);

// Where the search for the largest edge energy starts.
inline constexpr float kNoEnergyYet = -100000000.0f;

// The larger of `largest` and the largest edge energy of the rows `band` of
// a picture of rows x cols (at least 5 x 5, else sd::Error): over all
// bands, starting from kNoEnergyYet, the largest of the whole picture, of
// which EnergyScale gives the scale. From estimated gradients, and the exact
// ones of the few pixels that may beat it (ratio/gradient_estimate.h).
float LargestEdgeEnergy(const std::uint8_t* const* mapped, int rows, int cols, RowRange band, float largest,
                        const AnalysisOptions& how);

// The smoothed rows `band` into out[y] (y in the band), with the whole
// picture's energy scale. Holds, per thread, the gradients, orientation,
// coherence and edge energy of the rows it is smoothing (RangeRows).
void SmoothRatios(const std::uint8_t* const* mapped, int rows, int cols, RowRange band, float energyScale,
                  const AnalysisOptions& how, std::uint8_t* const* out);

// SmoothMappedRatios(mapped) (at least 5 x 5, else sd::Error), through the
// two above on a padded copy.
BytePlane FastSmoothMappedRatios(const BytePlane& mapped, const AnalysisOptions& how);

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
StructureFields FastStructureFields(const BytePlane& mapped, const AnalysisOptions& how);

}  // namespace sd
