// The row pass of the fast compensation (internal to compensate/): the
// shadow runs of each row with their regions, and per pixel the nearest
// shadow pixel and whether a lit pixel lies near, within its own row. The
// column pass then finds the nearest in two dimensions from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "concomp/labelled_runs.h"

namespace sd {

// Columns first..last (inclusive) of one row, all of region `label`.
struct LabelledRun {
  std::int32_t first;
  std::int32_t last;
  std::int32_t label;
};

struct RunsByRow {
  // Row 0's runs first, each row's from left to right.
  std::vector<LabelledRun> runs;
  // Row y's runs are runs[rowStart[y]] .. runs[rowStart[y + 1] - 1].
  std::vector<std::size_t> rowStart;

  std::span<const LabelledRun> Row(int y) const {
    return {runs.data() + rowStart[y], runs.data() + rowStart[y + 1]};
  }
};

// The runs of `regions` (in rows 0..height-1) sorted into rows.
RunsByRow SortRunsByRow(const LabelledRuns& regions, int height);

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
