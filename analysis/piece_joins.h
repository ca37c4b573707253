// The pieces of regions that cross band borders joined into regions, band
// after band from the top, for the reductions of the region passes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/border_pieces.h"
#include "analysis/region_join.h"
#include "core/row_range.h"
#include "shadow/region_stages.h"

namespace sd {

// The pieces of a refinement stage joined into regions, each region's level
// decided once it is complete.
class RefineJoin {
 public:
  explicit RefineJoin(RefineMode mode) : mode_(mode) {}
  // The pieces of the next band, of rows `rows` of a picture of `height`.
  void AddBand(RowRange rows, int height, const BorderPieces& pieces);
  // After the last band: the level of each piece of band b (-1: none).
  std::vector<int> LevelsOf(int b);

 private:
  RegionJoin join_{true};
  RefineMode mode_;
  std::vector<int> levels_;  // by region
};

// The pieces of the tested regions joined, for BorderSurround.
class TestedJoin {
 public:
  void AddBand(RowRange rows, int height, const BorderPieces& pieces);
  // After the last band: the number of pieces (0: no region crosses a
  // border), the boxes BorderSurround needs (by piece id, its region's box),
  // and the region of each piece of band b.
  int PieceCount() const { return join_.RegionCount(); }
  std::vector<Region> Boxes();
  std::vector<int> RegionsOf(int b);

 private:
  RegionJoin join_{false};
};

// What each piece of a band gets from the per-region verdicts of
// BorderSurround.
std::vector<std::uint8_t> AcceptedPieces(std::span<const int> regionOfPiece, std::span<const std::uint8_t> verdicts);

}  // namespace sd
