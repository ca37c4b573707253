// The surround contrast and shadow contact tests of the regions of rejected
// pixels that cross band borders, computed row by row as the bands go
// by. Each region's luma sums are 32-bit floats added in raster order, as in
// the analysis of a whole picture: the rows come in order and each row is
// visited left to right, so every sum meets its pixels in the same order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "concomp/label_components.h"

namespace sd {

// Columns first..last of one row belonging to a region (its id).
struct RegionRun {
  std::int32_t first;
  std::int32_t last;
  int region;
};

class BorderSurround {
 public:
  // A picture of width x height; `boxes` are the regions' boxes, indexed by
  // id (complete before the first row comes).
  BorderSurround(int width, int height, std::vector<Region> boxes);

  // The next row (top to bottom): its marks, its luma, and the runs of the
  // regions in it, sorted by column.
  void AddRow(const std::uint8_t* marks, const std::uint8_t* luma, std::vector<RegionRun> runs);

  // After the last row: per region id, 1 where the surround contrast or the
  // shadow contact test takes the region back.
  std::vector<std::uint8_t> Verdicts();

  // The state between two rows as bytes, and back, so that the rows of
  // later bands can be added in another process. Load throws
  // std::runtime_error for bytes that Save did not make.
  std::string Save() const;
  static BorderSurround Load(std::string_view bytes);

 private:
  struct Row {
    std::vector<std::uint8_t> marks, luma;
    std::vector<RegionRun> runs;
  };
  struct Sums {
    float regionLuma = 0, surroundLuma = 0;
    std::int64_t regionPixels = 0, surroundPixels = 0;
    std::int64_t boundary = 0, contact = 0;
  };

  const Row& RowAt(int y) const { return rows_[y - firstRow_]; }
  void Examine(int y);
  void CountRegionPixels(int y);
  void CountSurround(int y);
  void PlaceLabels(int y, int labelSlot, bool on);

  int width_, height_;
  std::vector<Region> boxes_;
  std::vector<Sums> sums_;
  std::deque<Row> rows_;  // rows firstRow_.. firstRow_ + size - 1
  int firstRow_ = 0;
  int next_ = 0;  // the next row to examine
  // Region ids + 1 (0: none) of rows next_ - 1, next_, next_ + 1, in slots
  // (y mod 3), for the rim of each region pixel.
  std::vector<std::vector<int>> labels_;
  std::vector<int> labelled_;  // the row each slot holds, -1 none
};

}  // namespace sd
