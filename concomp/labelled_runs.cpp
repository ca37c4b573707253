#include "concomp/labelled_runs.h"

#include <algorithm>
#include <bit>

#include "concomp/byte_mask.h"
#include "ratio/parallel_rows.h"

namespace sd {
namespace {

// Finds the runs of one row 64 pixels at a time: the bits where a pixel's
// membership differs from its left neighbour's are the run starts and the
// columns after run ends, taken in order. (Labelling a 12-megapixel mark
// plane: 0.44 ms/MP with an eight-byte search for each end, 0.31 with this.)
void AppendRunsOfRow(const std::uint8_t* row, int width, int y, std::uint8_t value, std::vector<Run>& runs) {
  bool inside = false;  // whether the pixel left of x is in a run
  int start = 0;
  const auto toggle = [&](int x) {
    if (inside) runs.push_back({y, start, x - 1});
    else start = x;
    inside = !inside;
  };
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const std::uint64_t members = EqualityMask(row + x, value);
    for (std::uint64_t changes = members ^ (members << 1 | (inside ? 1 : 0)); changes; changes &= changes - 1)
      toggle(x + std::countr_zero(changes));
  }
  for (; x < width; ++x)
    if ((row[x] == value) != inside) toggle(x);
  if (inside) runs.push_back({y, start, width - 1});
}

// Every run of `value` in raster order, and rowStart[y] = the index of row
// y's first run (rowStart[height] = the number of runs).
struct RasterRuns {
  std::vector<Run> runs;
  std::vector<std::size_t> rowStart;
};

RasterRuns FindRuns(const BytePlane& source, std::uint8_t value, int threads) {
  const int width = source.Width();
  const int height = source.Height();
  std::vector<std::vector<Run>> bandRuns(std::max(1, threads));
  ForEachRowBand(height, threads, [&](int band, int first, int last) {
    for (int y = first; y < last; ++y) AppendRunsOfRow(source[y], width, y, value, bandRuns[band]);
  });
  RasterRuns raster;
  for (const std::vector<Run>& band : bandRuns) raster.runs.insert(raster.runs.end(), band.begin(), band.end());
  raster.rowStart.assign(static_cast<std::size_t>(std::max(height, 0)) + 1, 0);
  for (const Run& run : raster.runs) ++raster.rowStart[run.y + 1];
  for (int y = 0; y < height; ++y) raster.rowStart[y + 1] += raster.rowStart[y];
  return raster;
}

// Union-find over run indices in which a set's root is always its smallest
// index: the run holding the set's first pixel in raster order, which is
// what the numbering follows.
class RunSets {
 public:
  explicit RunSets(std::size_t count) : parent_(count) {
    for (std::size_t i = 0; i < count; ++i) parent_[i] = static_cast<std::int64_t>(i);
  }
  void Unite(std::size_t a, std::size_t b) {
    const std::int64_t rootA = Find(a);
    const std::int64_t rootB = Find(b);
    if (rootA < rootB) parent_[rootB] = rootA;
    if (rootB < rootA) parent_[rootA] = rootB;
  }
  // Points every run straight at its root. Parents always have smaller
  // indices, so one ascending pass settles each run after its parent.
  void Flatten() {
    for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = parent_[parent_[i]];
  }
  std::size_t Root(std::size_t i) const { return static_cast<std::size_t>(parent_[i]); }

 private:
  std::int64_t Find(std::size_t i) {
    while (parent_[i] != static_cast<std::int64_t>(i)) {
      parent_[i] = parent_[parent_[i]];  // path halving
      i = static_cast<std::size_t>(parent_[i]);
    }
    return static_cast<std::int64_t>(i);
  }
  std::vector<std::int64_t> parent_;
};

// Joins every pair of runs in neighbouring rows that touch, diagonally
// included: [a, b] above touches [c, d] below when a <= d + 1 and b >= c - 1.
void JoinTouchingRuns(const RasterRuns& raster, RunSets& sets) {
  const std::vector<Run>& runs = raster.runs;
  for (std::size_t y = 1; y + 1 < raster.rowStart.size(); ++y) {
    std::size_t up = raster.rowStart[y - 1];
    std::size_t here = raster.rowStart[y];
    const std::size_t upEnd = raster.rowStart[y];
    const std::size_t hereEnd = raster.rowStart[y + 1];
    while (up < upEnd && here < hereEnd) {
      const Run& a = runs[up];
      const Run& b = runs[here];
      if (a.last + 1 < b.first) {
        ++up;
      } else if (b.last + 1 < a.first) {
        ++here;
      } else {
        sets.Unite(up, here);
        // The run that ends first can touch nothing further on the other row.
        if (a.last < b.last) ++up;
        else ++here;
      }
    }
  }
}

void Include(Region& box, int x, int y) {
  box.minX = std::min(box.minX, x);
  box.minY = std::min(box.minY, y);
  box.maxX = std::max(box.maxX, x);
  box.maxY = std::max(box.maxY, y);
}

// Record 0: the box of the pixels that no kept run covers. In each row
// these are the columns before the first kept run, between kept runs and
// after the last; only the first and the last such column matter.
Region UnlabelledBox(const RasterRuns& raster, const std::vector<std::int32_t>& runLabel, int width, int height) {
  Region box{width, height, -1, -1};
  for (int y = 0; y < height; ++y) {
    int firstGap = 0;
    int lastGap = width - 1;
    for (std::size_t i = raster.rowStart[y]; i < raster.rowStart[y + 1]; ++i) {
      if (runLabel[i] == 0) continue;
      if (raster.runs[i].first > firstGap) break;
      firstGap = raster.runs[i].last + 1;
    }
    for (std::size_t i = raster.rowStart[y + 1]; i > raster.rowStart[y]; --i) {
      if (runLabel[i - 1] == 0) continue;
      if (raster.runs[i - 1].last < lastGap) break;
      lastGap = raster.runs[i - 1].first - 1;
    }
    if (firstGap > lastGap) continue;  // the row is all kept regions
    Include(box, firstGap, y);
    Include(box, lastGap, y);
  }
  return box;
}

// The label of every run in raster order (0 for dropped regions) and the
// number of kept regions.
int NumberRegions(const RasterRuns& raster, int minimumSize, std::vector<std::int32_t>& runLabel) {
  const std::vector<Run>& runs = raster.runs;
  RunSets sets(runs.size());
  JoinTouchingRuns(raster, sets);
  sets.Flatten();
  std::vector<std::int64_t> size(runs.size(), 0);
  for (std::size_t i = 0; i < runs.size(); ++i) size[sets.Root(i)] += runs[i].last - runs[i].first + 1;
  runLabel.assign(runs.size(), 0);
  std::int32_t count = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (sets.Root(i) == i) {
      if (size[i] >= minimumSize) runLabel[i] = ++count;
    } else {
      runLabel[i] = runLabel[sets.Root(i)];
    }
  }
  return count;
}

}  // namespace

LabelledRuns LabelRuns(const BytePlane& source, std::uint8_t value, int minimumSize, int threads) {
  const int width = source.Width();
  const int height = source.Height();
  const RasterRuns raster = FindRuns(source, value, threads);
  std::vector<std::int32_t> runLabel;
  const int count = NumberRegions(raster, minimumSize, runLabel);

  LabelledRuns result;
  result.offsets.assign(static_cast<std::size_t>(count) + 1, 0);
  for (const std::int32_t label : runLabel)
    if (label > 0) ++result.offsets[label];
  for (int r = 1; r <= count; ++r) result.offsets[r] += result.offsets[r - 1];
  // Each region's runs in raster order: a stable placement by label.
  std::vector<std::size_t> next(result.offsets.begin(), result.offsets.end() - 1);
  result.runs.resize(result.offsets[count]);
  result.boxes.assign(static_cast<std::size_t>(count) + 1, Region{width, height, -1, -1});
  result.pixels.assign(static_cast<std::size_t>(count) + 1, 0);
  for (std::size_t i = 0; i < raster.runs.size(); ++i) {
    const std::int32_t label = runLabel[i];
    if (label == 0) continue;
    const Run& run = raster.runs[i];
    result.runs[next[label - 1]++] = run;
    Include(result.boxes[label], run.first, run.y);
    Include(result.boxes[label], run.last, run.y);
    result.pixels[label] += run.last - run.first + 1;
  }
  result.boxes[0] = UnlabelledBox(raster, runLabel, width, height);
  return result;
}

int FastLabelComponents(const BytePlane& source, IntPlane& labels, std::uint8_t value, std::vector<Region>& regions,
                        int minimumSize, int threads) {
  const int width = source.Width();
  const int height = source.Height();
  LabelledRuns found = LabelRuns(source, value, minimumSize, threads);
  if (labels.Width() != width || labels.Height() != height) labels = IntPlane(width, height);
  labels.Fill(0);
  const int count = found.Count();
  for (int r = 1; r <= count; ++r)
    for (const Run& run : found.RunsOf(r)) std::fill(labels[run.y] + run.first, labels[run.y] + run.last + 1, r);
  regions = std::move(found.boxes);
  return count;
}

}  // namespace sd
