/*
 * Slides a window of rows down the picture and adds up, for the regions held, the luma inside and
 * around them and the counts of their rims. Rows are checked against held_ and queued in rows_;
 * those whose window is complete are examined from next_ onwards, and rows no later window needs
 * are dropped. TakeFinished then judges and erases the regions whose box ends above next_.
 * SaveBand and LoadBand turn one band's input into bytes and back.
 */
#include "analysis/border_surround.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/byte_stream.h"
#include "core/parallel_rows.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"
#include "shadow/surround_window.h"

namespace sd {
namespace {

using Extended = long double;

// The sum is rounded back to float after each addition, so its value depends on the order: at
// 16777216 a luma of 1 is lost in the rounding. Adding partial sums together could give another
// result.
void AddLuma(float& sum, std::uint8_t luma) { sum = static_cast<float>(Extended(sum) + luma); }

// Whether column c lies in one of the sorted, disjoint intervals.
bool Covers(const std::vector<RegionRun>& intervals, int c) {
  // The interval before the first one that starts past c is the only one that can hold c. With
  // 2..4 and 8..9, column 5 finds 8..9, steps back to 2..4 and fails, since 4 < 5.
  auto after = std::upper_bound(intervals.begin(), intervals.end(), c,
                                [](int column, const RegionRun& run) { return column < run.first; });
  return after != intervals.begin() && std::prev(after)->last >= c;
}

}  // namespace

BorderSurround::BorderSurround(int width, int height) : width_(width), height_(height) { labels_ = NoLabels(); }

void BorderSurround::Enter(std::span<const int> regions, std::span<const Region> boxes) {
  if (regions.size() != boxes.size()) throw std::invalid_argument("a box for each region");
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i] < 0) throw std::invalid_argument("a region id is not negative");
    // An id already held keeps its box and its sums so far, so entering it again loses nothing.
    held_.try_emplace(regions[i], Held{boxes[i], {}});
  }
}

BorderSurround::Held* BorderSurround::Find(int region) {
  const auto found = held_.find(region);
  return found == held_.end() ? nullptr : &found->second;
}

BorderSurround::Labels BorderSurround::NoLabels() const {
  return {std::vector<std::vector<int>>(3, std::vector<int>(width_, 0)), std::vector<int>(3, -1)};
}

void BorderSurround::Keep(const std::uint8_t* marks, const std::uint8_t* luma, std::vector<RegionRun> runs) {
  Row row;
  row.runs = std::move(runs);
  if (marks && luma) {
    row.marks.assign(marks, marks + width_);
    row.luma.assign(luma, luma + width_);
  }
  Keep(std::move(row));
}

void BorderSurround::Keep(Row row) {
  // Checked before the row is queued, so a refused row leaves rows_ unchanged. CountRegionPixels
  // relies on this when it uses the result of Find untested.
  for (const RegionRun& run : row.runs)
    if (!held_.contains(run.region)) throw std::invalid_argument("a run of a region not entered");
  rows_.push_back(std::move(row));
}

int BorderSurround::ExaminableEnd() const {
  const int last = firstRow_ + static_cast<int>(rows_.size()) - 1;
  // The picture's last row stands in for window rows beyond it. With a reach of 2 and 10 rows,
  // having rows up to 7 returns 6 (row 5 is the last examinable), and having row 9 returns 10.
  int end = next_;
  while (end < height_ && last >= std::min(height_ - 1, end + kSurroundReach)) ++end;
  return end;
}

void BorderSurround::Forget() {
  // Besides the window of row next_, MoveLabels needs row next_ - 2 still kept to clear its
  // labels, which holds as long as the reach is at least 2.
  while (firstRow_ < next_ - kSurroundReach) {
    rows_.pop_front();
    ++firstRow_;
  }
}

void BorderSurround::AddRow(const std::uint8_t* marks, const std::uint8_t* luma, std::vector<RegionRun> runs) {
  Keep(marks, luma, std::move(runs));
  // A row is examined once every row its window reaches has come.
  for (const int end = ExaminableEnd(); next_ < end; ++next_) Examine(next_, labels_, {});
  Forget();
}

void BorderSurround::AddRows(std::vector<NewRow> rows, int threads) {
  for (NewRow& row : rows) Keep(row.marks, row.luma, std::move(row.runs));
  ExamineKept(threads);
}

void BorderSurround::ExamineKept(int threads) {
  const int end = ExaminableEnd();
  const int parts = std::clamp(threads, 1, std::max(1, static_cast<int>(held_.size())));
  if (parts == 1) {
    for (; next_ < end; ++next_) Examine(next_, labels_, {});
  } else {
    // The threads only read rows_ and labels_, and held_ neither grows nor shrinks meanwhile; a
    // region's sums are changed by the one share that takes its id. With 2 parts, region 5 goes to
    // part 1.
    ForEachRowBand(parts, parts, [&](int part, int, int) {
      const Share share{part, parts};
      Labels labels = NoLabels();
      labels.labelled = labels_.labelled;
      // A share paints its own regions on the rows labels_ already holds. MoveLabels skips those
      // rows as present, so their labels would otherwise be missing.
      for (int slot = 0; slot < 3; ++slot)
        if (labels.labelled[slot] >= 0) PlaceLabels(labels.labelled[slot], slot, true, labels, share);
      for (int y = next_; y < end; ++y) Examine(y, labels, share);
    });
    // next_ moves only after the parallel loop, since the shares start from it. Replaying the
    // moves on labels_ for all regions, without counting again, readies it for the next call.
    for (; next_ < end; ++next_) MoveLabels(next_, labels_, {});
  }
  Forget();
}

void BorderSurround::PlaceLabels(int y, int slot, bool on, Labels& labels, Share share) const {
  for (const RegionRun& run : RowAt(y).runs) {
    if (!share.Takes(run.region)) continue;
    std::fill(labels.slotRows[slot].begin() + run.first, labels.slotRows[slot].begin() + run.last + 1,
              on ? run.region + 1 : 0);
  }
}

void BorderSurround::MoveLabels(int y, Labels& labels, Share share) const {
  for (int r = std::max(0, y - 1); r <= std::min(height_ - 1, y + 1); ++r) {
    const int slot = r % 3;
    // Going from row 4 to row 5, rows 4 and 5 stay in slots 1 and 2, and only row 6 is painted, in
    // slot 0 once row 3 is cleared from it.
    if (labels.labelled[slot] == r) continue;
    if (labels.labelled[slot] >= 0) PlaceLabels(labels.labelled[slot], slot, false, labels, share);
    PlaceLabels(r, slot, true, labels, share);
    labels.labelled[slot] = r;
  }
}

void BorderSurround::Examine(int y, Labels& labels, Share share) {
  MoveLabels(y, labels, share);
  CountRegionPixels(y, labels, share);
  CountSurround(y, share);
}

// The region's own luma sum and its rim: pixels with a neighbour outside
// the region (beyond the picture and pixels without data are absent), and
// of those, pixels with such a neighbour marked as shadow.
void BorderSurround::CountRegionPixels(int y, const Labels& labels, Share share) {
  const Row& row = RowAt(y);
  const int firstY = std::max(0, y - 1), lastY = std::min(height_ - 1, y + 1);
  for (const RegionRun& run : row.runs) {
    if (!share.Takes(run.region)) continue;
    Sums& sums = Find(run.region)->sums;  // every run's region is held (Keep)
    for (int x = run.first; x <= run.last; ++x) {
      AddLuma(sums.regionLuma, row.luma[x]);
      ++sums.regionPixels;
      bool outside = false, touchesShadow = false;
      for (int ny = firstY; ny <= lastY; ++ny) {
        const int* slot = labels.slotRows[ny % 3].data();
        const std::uint8_t* marks = RowAt(ny).marks.data();
        for (int nx = std::max(0, x - 1); nx <= std::min(width_ - 1, x + 1); ++nx) {
          // The pixel itself carries the region's label and so drops out here too. A pixel of
          // another region counts as outside.
          if (slot[nx] == run.region + 1 || marks[nx] == kInvalid) continue;
          outside = true;
          if (marks[nx] == kCandidate || marks[nx] == kReaccepted) touchesShadow = true;
        }
      }
      // A pixel adds at most one to either count, however many neighbours qualify, and contact
      // cannot exceed boundary.
      sums.boundary += outside;
      sums.contact += touchesShadow;
    }
  }
}

// The surround of a region on row y: the unmarked pixels of its box that
// see one of its pixels at a window offset off their own row and column.
// The window's rows and columns are independent, so the columns the region
// holds on the window's rows decide for every pixel of the row.
void BorderSurround::CountSurround(int y, Share share) {
  std::vector<int> windowRows;
  for (int d = -kSurroundReach; d <= kSurroundReach; ++d) {
    const int wy = d == 0 ? -1 : WindowIndex(y + d, height_);
    if (wy >= 0 && std::find(windowRows.begin(), windowRows.end(), wy) == windowRows.end()) windowRows.push_back(wy);
  }
  // Runs of rows above of regions that have finished are left out with the
  // rest beyond their box.
  std::vector<RegionRun> near;
  for (int wy : windowRows)
    for (const RegionRun& run : RowAt(wy).runs) {
      if (!share.Takes(run.region)) continue;
      const Held* held = Find(run.region);
      // TakeFinished may have erased a region whose rows are still kept, so a missing entry is
      // expected here.
      if (held && held->box.minY <= y && y <= held->box.maxY) near.push_back(run);
    }
  std::sort(near.begin(), near.end(),
            [](const RegionRun& a, const RegionRun& b) { return std::pair(a.region, a.first) < std::pair(b.region, b.first); });

  const Row& row = RowAt(y);
  std::vector<RegionRun> columns;
  for (std::size_t begin = 0; begin < near.size();) {
    const int region = near[begin].region;
    std::size_t end = begin;
    columns.clear();
    for (; end < near.size() && near[end].region == region; ++end) {
      // Overlapping or touching runs from different rows become one interval, such as 3..5 and
      // 6..9 into 3..9. This gives the sorted, disjoint list that Covers needs.
      if (!columns.empty() && near[end].first <= columns.back().last + 1) {
        columns.back().last = std::max(columns.back().last, near[end].last);
      } else {
        columns.push_back(near[end]);
      }
    }
    begin = end;

    Held& held = *Find(region);
    const Region& box = held.box;
    Sums& sums = held.sums;
    int x = std::max(0, box.minX);
    const int lastX = std::min(width_ - 1, box.maxX);
    for (const RegionRun& held : columns) {
      // x only moves forward, so a pixel near two intervals is counted once and in raster order.
      // With a reach of 2, intervals 3..4 and 7..8 visit 1..6 and then 7..10, cut to the box.
      x = std::max(x, held.first - kSurroundReach);
      for (; x <= std::min(lastX, held.last + kSurroundReach); ++x) {
        if (row.marks[x] != kNotCandidate) continue;
        bool sees = false;
        for (int d = -kSurroundReach; d <= kSurroundReach && !sees; ++d) {
          const int wx = d == 0 ? -1 : WindowIndex(x + d, width_);
          sees = wx >= 0 && Covers(columns, wx);
        }
        if (!sees) continue;
        AddLuma(sums.surroundLuma, row.luma[x]);
        ++sums.surroundPixels;
      }
    }
  }
}

std::vector<int> BorderSurround::TakeFinished() {
  std::vector<int> takenBack;
  for (auto it = held_.begin(); it != held_.end();) {
    const auto& [region, held] = *it;
    // Surround pixels are looked for only on the box's rows, so once next_ has passed its bottom
    // no sum of the region can change.
    if (held.box.maxY >= next_) {
      ++it;
      continue;
    }
    const Sums& s = held.sums;
    // A region entered but without any run seen has no pixels to judge and is dropped without
    // being taken back.
    if (s.regionPixels > 0 && (SurroundAccepts(s.regionLuma, s.regionPixels, s.surroundLuma, s.surroundPixels) ||
                               MostlyTouchesShadow(s.contact, s.boundary)))
      takenBack.push_back(region);
    it = held_.erase(it);
  }
  std::sort(takenBack.begin(), takenBack.end());
  return takenBack;
}

void BorderSurround::AddBand(BandRows band, int threads) {
  Enter(band.regions, band.boxes);
  for (Row& row : band.rows) Keep(std::move(row));
  ExamineKept(threads);
}

// A row looked at travels as its stretches of pixels other than blank ones
// (no data, luma 0: what the step leaves where no window looks), which
// come back blank: most of a band's rows is blank.
namespace {

bool Blank(const BorderSurround::BandRows::Row& row, std::size_t x) { return row.marks[x] == kInvalid && row.luma[x] == 0; }

}  // namespace

std::string BorderSurround::SaveBand(const BandRows& band) {
  ByteWriter out;
  out.PutArray(band.regions);
  out.PutArray(band.boxes);
  out.Put<std::uint64_t>(band.rows.size());
  for (const BandRows::Row& row : band.rows) {
    // The flag keeps a row without marks apart from one whose pixels are all blank, which has
    // marks but no stretches.
    out.Put<std::uint8_t>(!row.marks.empty());
    out.PutArray(row.runs);
    if (row.marks.empty()) continue;
    // A row of 8 whose pixels 2, 3 and 6 are not blank gives 2, 4, 6, 7 here and three bytes each
    // of marks and luma.
    std::vector<std::int32_t> stretches;  // first, end
    std::vector<std::uint8_t> marks, luma;
    for (std::size_t x = 0; x < row.marks.size();) {
      if (Blank(row, x)) {
        ++x;
        continue;
      }
      const std::size_t first = x;
      while (x < row.marks.size() && !Blank(row, x)) ++x;
      stretches.push_back(static_cast<std::int32_t>(first));
      stretches.push_back(static_cast<std::int32_t>(x));
      marks.insert(marks.end(), row.marks.begin() + first, row.marks.begin() + x);
      luma.insert(luma.end(), row.luma.begin() + first, row.luma.begin() + x);
    }
    out.PutArray(stretches);
    out.PutArray(marks);
    out.PutArray(luma);
  }
  return out.Take();
}

BorderSurround::BandRows BorderSurround::LoadBand(std::string_view bytes, int width) {
  ByteReader in(bytes);
  BandRows band;
  band.regions = in.GetArray<int>();
  band.boxes = in.GetArray<Region>();
  if (band.regions.size() != band.boxes.size()) ByteReader::Fail();
  if (std::any_of(band.regions.begin(), band.regions.end(), [](int region) { return region < 0; })) ByteReader::Fail();
  const auto rows = in.Get<std::uint64_t>();
  for (std::uint64_t r = 0; r < rows; ++r) {
    BandRows::Row row;
    const auto looked = in.Get<std::uint8_t>();
    if (looked > 1) ByteReader::Fail();
    row.runs = in.GetArray<RegionRun>();
    // The counting needs marks and luma wherever there is a run, so runs in a row without them are
    // refused. Whether the region is held is left to Keep, since it may have been entered with an
    // earlier band.
    for (const RegionRun& run : row.runs)
      if (!looked || run.first < 0 || run.last >= width || run.first > run.last || run.region < 0) ByteReader::Fail();
    if (looked) {
      const std::vector<std::int32_t> stretches = in.GetArray<std::int32_t>();
      const std::vector<std::uint8_t> marks = in.GetArray<std::uint8_t>(), luma = in.GetArray<std::uint8_t>();
      if (stretches.size() % 2 != 0 || marks.size() != luma.size()) ByteReader::Fail();
      row.marks.assign(width, kInvalid);
      row.luma.assign(width, 0);
      std::size_t taken = 0;
      std::int32_t after = 0;  // the stretches come in order, apart
      for (std::size_t k = 0; k < stretches.size(); k += 2) {
        const std::int32_t first = stretches[k], end = stretches[k + 1];
        if (first < after || end <= first || end > width || marks.size() - taken < std::size_t(end - first))
          ByteReader::Fail();
        std::copy_n(marks.begin() + taken, end - first, row.marks.begin() + first);
        std::copy_n(luma.begin() + taken, end - first, row.luma.begin() + first);
        taken += end - first;
        after = end;
      }
      if (taken != marks.size()) ByteReader::Fail();
    }
    band.rows.push_back(std::move(row));
  }
  in.ExpectEnd();
  return band;
}

}  // namespace sd
