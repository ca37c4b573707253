// The row pass of the fast compensation (internal to compensate/): per
// pixel, from the shadow runs of its row with their regions, the nearest
// shadow pixel and whether a lit pixel lies near, within its own row. The
// column pass then finds the nearest in two dimensions from these.
#pragma once

#include <cstdint>
#include <span>

#include "concomp/labelled_runs.h"

namespace sd {

// For every pixel of a row of `width` pixels whose shadow runs are `runs`:
// the distance to the nearest shadow pixel of the row, at most cap + 1,
// shifted into the high byte of `key`; and where that distance is at most
// `cap`, the region of that pixel in `label` (the left one on a tie; other
// entries are left as they are).
void NearestRunInRow(std::span<const LabelledRun> runs, int width, int cap, std::uint16_t* key,
                     std::int32_t* label);

// out[x] = 1 where row `marks` holds a lit pixel within columns x - reach ..
// x + reach, else 0, for x in 0..width-1 (reach 1..32). `padded` holds at
// least width + 4 * reach + 32 bytes of scratch.
void LitWithinRowReach(const std::uint8_t* marks, int width, int reach, std::uint8_t* padded, std::uint8_t* out);

}  // namespace sd
