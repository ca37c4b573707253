// Connected-component labelling by horizontal runs: the same regions,
// numbers and boxes as LabelComponents, found in time linear in the plane
// plus the number of runs, with each region handed over as its list of runs
// so that the region stages can visit exactly its pixels. Far cheaper than
// growing the regions pixel by pixel, and cheaper still without the label
// plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "concomp/label_components.h"
#include "core/plane.h"

namespace sd {

// Columns first..last (inclusive) of row y.
struct Run {
  std::int32_t y;
  std::int32_t first;
  std::int32_t last;
};

// The kept regions of one value, numbered 1..Count() as LabelComponents
// numbers them.
struct LabelledRuns {
  // The runs of every region, region 1's first, each region's runs in raster
  // order (rows top to bottom, each row left to right).
  std::vector<Run> runs;
  // Region r's runs are runs[offsets[r - 1]] .. runs[offsets[r] - 1].
  std::vector<std::size_t> offsets{0};
  // Count() + 1 boxes indexed by label, as LabelComponents gives them
  // (record 0 is the box of every pixel of no kept region).
  std::vector<Region> boxes;
  // The number of pixels of each region, indexed by label (entry 0 unused).
  std::vector<std::int64_t> pixels{0};

  int Count() const { return static_cast<int>(offsets.size()) - 1; }
  std::span<const Run> RunsOf(int label) const {
    return {runs.data() + offsets[label - 1], runs.data() + offsets[label]};
  }
};

// Columns first..last (inclusive) of one row, all of region `label`.
struct LabelledRun {
  std::int32_t first;
  std::int32_t last;
  std::int32_t label;
};

// The same runs sorted into rows, for work that goes row by row.
struct RunsByRow {
  // Row 0's runs first, each row's from left to right.
  std::vector<LabelledRun> runs;
  // Row y's runs are runs[rowStart[y]] .. runs[rowStart[y + 1] - 1].
  std::vector<std::size_t> rowStart;

  std::span<const LabelledRun> Row(int y) const {
    return {runs.data() + rowStart[y], runs.data() + rowStart[y + 1]};
  }
};

// The regions of `regions` for which keep(label) holds, renumbered 1.. in
// their order, with their runs, boxes and pixel counts.
template <typename Keep>
LabelledRuns SelectRegions(const LabelledRuns& regions, Keep keep) {
  LabelledRuns kept;
  kept.boxes.push_back(regions.boxes[0]);
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!keep(r)) continue;
    const std::span<const Run> runs = regions.RunsOf(r);
    kept.runs.insert(kept.runs.end(), runs.begin(), runs.end());
    kept.offsets.push_back(kept.runs.size());
    kept.boxes.push_back(regions.boxes[r]);
    kept.pixels.push_back(regions.pixels[r]);
  }
  return kept;
}

// The regions of the pixels of `source` equal to `value`, 8-connected, those
// of fewer than `minimumSize` pixels dropped (<= 1 keeps all), numbered in
// the order in which a row-by-row scan meets their first pixel. Any plane
// size works, including one row or one column (outside neighbours are
// absent) and the empty plane. `threads` (1 or more) each label a band of
// rows; the result does not depend on their number. Throws only
// std::bad_alloc. With `inRows`, the kept runs are also given row by row,
// with their labels, as the labelling finds them in that order anyway.
LabelledRuns LabelRuns(const BytePlane& source, std::uint8_t value, int minimumSize, int threads,
                       RunsByRow* inRows = nullptr);

// LabelComponents computed by runs, with the same contract and the same
// label plane, table and count; `threads` as for LabelRuns.
int FastLabelComponents(const BytePlane& source, IntPlane& labels, std::uint8_t value, std::vector<Region>& regions,
                        int minimumSize, int threads = 1);

}  // namespace sd
