// The surround contrast and shadow contact tests of the regions of rejected
// pixels that cross band borders, computed row by row as the bands go
// by. Each region's luma sums are 32-bit floats added in raster order, as in
// the analysis of a whole picture: the rows come in order and each row is
// visited left to right, so every sum meets its pixels in the same order.
// A region is held from its first row to its last: what the object holds
// grows with the regions open at a band's border, not with the picture.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "concomp/label_components.h"

namespace sd {

// Columns first..last of one row belonging to a region (its id).
struct RegionRun {
  std::int32_t first;
  std::int32_t last;
  int region;
  bool operator==(const RegionRun&) const = default;
};

class BorderSurround {
 public:
  // A picture of width x height, before its first row.
  BorderSurround(int width, int height);

  // Regions (ids, each with its box) whose rows are about to come: each is
  // held from now on unless it already is. A region must be entered before
  // the row holding its first run.
  void Enter(std::span<const int> regions, std::span<const Region> boxes);

  // The next row (top to bottom): its marks, its luma, and the runs of the
  // regions in it, sorted by column. A row that no run comes within
  // kSurroundReach rows of is never looked at: its marks and luma may be
  // null (it is then kept without them). Throws std::invalid_argument for a
  // run of a region not held.
  void AddRow(const std::uint8_t* marks, const std::uint8_t* luma, std::vector<RegionRun> runs);

  // Rows as AddRow takes them, added at once: the same sums as AddRow for
  // each in turn, the regions shared among `threads` threads (each adds the
  // sums of its own regions, in the same order).
  struct NewRow {
    const std::uint8_t* marks = nullptr;
    const std::uint8_t* luma = nullptr;
    std::vector<RegionRun> runs;
  };
  void AddRows(std::vector<NewRow> rows, int threads);

  // The regions whose rows have all been examined, no longer held: the ids,
  // ascending, of those that the surround contrast or the shadow contact
  // test takes back. After the last row every region has finished.
  std::vector<int> TakeFinished();

  // One band's rows as AddRows takes them, with the regions that start in
  // the band, as its step hands them to the reduction that adds them (as
  // bytes between the processes of a cluster: SaveBand, LoadBand).
  struct BandRows {
    std::vector<int> regions;  // entered before the rows (see Enter)
    std::vector<Region> boxes;
    struct Row {
      std::vector<std::uint8_t> marks, luma;  // empty for a row never looked at
      std::vector<RegionRun> runs;
      bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;  // the band's, top to bottom
    bool operator==(const BandRows&) const = default;
  };
  // The regions entered, then the rows added (kept as they are given).
  // Throws as AddRow.
  void AddBand(BandRows band, int threads);
  // LoadBand throws std::runtime_error for bytes that SaveBand did not make
  // for a picture `width` pixels wide.
  static std::string SaveBand(const BandRows& band);
  static BandRows LoadBand(std::string_view bytes, int width);

 private:
  using Row = BandRows::Row;
  struct Sums {
    float regionLuma = 0, surroundLuma = 0;
    std::int64_t regionPixels = 0, surroundPixels = 0;
    std::int64_t boundary = 0, contact = 0;
  };
  struct Held {
    Region box;
    Sums sums;
  };

  // Region ids + 1 (0: none) of rows y - 1, y, y + 1 around the row y
  // examined, in slots (y mod 3), for the rim of each region pixel.
  struct Labels {
    std::vector<std::vector<int>> slotRows;
    std::vector<int> labelled;  // the row each slot holds, -1 none
  };
  // The regions one thread takes: those whose id is `part` modulo `parts`.
  struct Share {
    int part = 0;
    int parts = 1;
    bool Takes(int region) const { return region % parts == part; }
  };

  const Row& RowAt(int y) const { return rows_[y - firstRow_]; }
  void Keep(const std::uint8_t* marks, const std::uint8_t* luma, std::vector<RegionRun> runs);
  void Keep(Row row);
  // The rows kept that can be examined now, each thread the regions of its share.
  void ExamineKept(int threads);
  Held* Find(int region);
  // The rows that can be examined now (every row their window reaches has
  // come): next_ up to the row returned.
  int ExaminableEnd() const;
  void Forget();  // the rows no window reaches any more
  Labels NoLabels() const;
  void MoveLabels(int y, Labels& labels, Share share) const;
  void Examine(int y, Labels& labels, Share share);
  void CountRegionPixels(int y, const Labels& labels, Share share);
  void CountSurround(int y, Share share);
  void PlaceLabels(int y, int slot, bool on, Labels& labels, Share share) const;

  int width_, height_;
  std::unordered_map<int, Held> held_;  // by region id; threads share it out by id, each changing its own
  std::deque<Row> rows_;  // rows firstRow_.. firstRow_ + size - 1
  int firstRow_ = 0;
  int next_ = 0;    // the next row to examine
  Labels labels_;  // of every region, around row next_ - 1
};

}  // namespace sd
