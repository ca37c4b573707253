#include "concomp/labelled_runs.h"

#include <algorithm>
#include <bit>

#include "core/byte_mask.h"
#include "core/parallel_rows.h"

namespace sd {
namespace {

// Gives a vector's memory back at once. The labelling's tables of a run
// each (8 bytes a run, and a large picture's mark plane holds many runs)
// are freed as soon as they are done with, so that the later ones take
// their memory instead of fresh pages.
template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// Finds the runs of one row 64 pixels at a time: the bits where a pixel's
// membership differs from its left neighbour's are the run starts and the
// columns after run ends, taken in order (rather than a search of eight
// bytes at a time for each end).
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

// Every run of `value` in rows first..last-1 in raster order, and
// rowStart[y - first] = the index of row y's first run (the last entry = the
// number of runs).
struct RasterRuns {
  int first = 0;
  std::vector<Run> runs;
  std::vector<std::size_t> rowStart;
};

void FindRuns(const BytePlane& source, std::uint8_t value, int first, int last, RasterRuns& raster) {
  raster.first = first;
  raster.rowStart.assign(static_cast<std::size_t>(last - first) + 1, 0);
  for (int y = first; y < last; ++y) {
    AppendRunsOfRow(source[y], source.Width(), y, value, raster.runs);
    raster.rowStart[y - first + 1] = raster.runs.size();
  }
}

// Union-find over run indices in which a set's root is always its smallest
// index: the run holding the set's first pixel in raster order, which is
// what the numbering follows.
class RunSets {
 public:
  explicit RunSets(std::size_t count) : parent_(count) {
    for (std::size_t i = 0; i < count; ++i) parent_[i] = static_cast<std::int64_t>(i);
  }
  // Sets given by each run's parent, which is the run itself or an earlier
  // one.
  explicit RunSets(std::vector<std::int64_t> parents) : parent_(std::move(parents)) {}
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
  // Points root `i` straight at its set's root, provided that every root
  // before it already does.
  void SettleRoot(std::size_t i) { parent_[i] = parent_[parent_[i]]; }
  std::vector<std::int64_t> TakeParents() { return std::move(parent_); }
  void Release() { sd::Release(parent_); }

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

// Joins every pair of runs, one of runs[up..upEnd) in a row and one of
// runs[here..hereEnd) in the row below, that touch, diagonally included:
// [a, b] above touches [c, d] below when a <= d + 1 and b >= c - 1. Indices
// in `sets` are the runs' plus `offset` (above) and `hereOffset` (below).
void JoinRows(const std::vector<Run>& above, std::size_t up, std::size_t upEnd, std::size_t upOffset,
              const std::vector<Run>& below, std::size_t here, std::size_t hereEnd, std::size_t hereOffset,
              RunSets& sets) {
  while (up < upEnd && here < hereEnd) {
    const Run& a = above[up];
    const Run& b = below[here];
    if (a.last + 1 < b.first) {
      ++up;
    } else if (b.last + 1 < a.first) {
      ++here;
    } else {
      sets.Unite(upOffset + up, hereOffset + here);
      // The run that ends first can touch nothing further on the other row.
      if (a.last < b.last) ++up;
      else ++here;
    }
  }
}

void JoinTouchingRuns(const RasterRuns& raster, RunSets& sets) {
  const std::vector<std::size_t>& start = raster.rowStart;
  for (std::size_t row = 1; row + 1 < start.size(); ++row)
    JoinRows(raster.runs, start[row - 1], start[row], 0, raster.runs, start[row], start[row + 1], 0, sets);
}

// Joins the runs of the last row of band `above` (indices from its offset
// on) with those of the first row of the band below it.
void JoinBorderRows(const RasterRuns& above, std::size_t aboveOffset, const RasterRuns& below,
                    std::size_t belowOffset, RunSets& sets) {
  const std::vector<std::size_t>& up = above.rowStart;
  const std::vector<std::size_t>& down = below.rowStart;
  JoinRows(above.runs, up[up.size() - 2], up.back(), aboveOffset, below.runs, down[0], down[1], belowOffset, sets);
}

void Include(Region& box, int x, int y) {
  box.minX = std::min(box.minX, x);
  box.minY = std::min(box.minY, y);
  box.maxX = std::max(box.maxX, x);
  box.maxY = std::max(box.maxY, y);
}

// Widens `box` by `other` (an empty box, minX > maxX, changes nothing).
void Widen(Region& box, const Region& other) {
  box = Region{std::min(box.minX, other.minX), std::min(box.minY, other.minY), std::max(box.maxX, other.maxX),
               std::max(box.maxY, other.maxY)};
}

// Record 0: widens `box` by the pixels of the rows of `raster` that no kept
// run covers (runLabel[i] = the label of run i, 0 for none). In each row
// these are the columns before the first kept run, between kept runs and
// after the last; only the first and the last such column matter.
void IncludeUnlabelled(const RasterRuns& raster, const std::int32_t* runLabel, int width, Region& box) {
  for (int row = 0; row + 1 < static_cast<int>(raster.rowStart.size()); ++row) {
    const std::size_t y = static_cast<std::size_t>(row);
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
    Include(box, firstGap, raster.first + row);
    Include(box, lastGap, raster.first + row);
  }
}

// One band of rows labelled on its own: its runs, each run's set within the
// band (by the band's index of the set's first run) and each such root's
// pixel count.
struct Band {
  RasterRuns raster;
  std::vector<std::size_t> roots;  // the runs that are their set's root, ascending
  std::vector<std::int64_t> size;  // pixels of the set, at its root
  std::vector<std::int32_t> runLabel;  // the label of each run
  std::size_t keptRuns = 0;            // the runs of a kept region
  std::size_t offset = 0;              // the index of its first run among all
};

void LabelBand(const BytePlane& source, std::uint8_t value, int first, int last, Band& band,
               std::vector<std::int64_t>& parent) {
  FindRuns(source, value, first, last, band.raster);
  const std::vector<Run>& runs = band.raster.runs;
  RunSets sets(runs.size());
  JoinTouchingRuns(band.raster, sets);
  sets.Flatten();
  band.size.assign(runs.size(), 0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    band.size[sets.Root(i)] += runs[i].last - runs[i].first + 1;
    if (sets.Root(i) == i) band.roots.push_back(i);
  }
  parent = sets.TakeParents();
}


// The sets of all runs, indexed band after band (which is raster order):
// each band's own sets, joined where they meet at the bands' borders. The
// bands' parents are given back as they are copied.
RunSets JoinBands(std::vector<Band>& band, std::vector<std::vector<std::int64_t>>& bandParent) {
  const int bands = static_cast<int>(band.size());
  std::size_t total = 0;
  for (Band& part : band) {
    part.offset = total;
    total += part.raster.runs.size();
  }
  std::vector<std::int64_t> parent(total);
  ForEachRowBand(bands, bands, [&](int b, int, int) {
    const std::size_t offset = band[b].offset;
    for (std::size_t i = 0; i < bandParent[b].size(); ++i)
      parent[offset + i] = static_cast<std::int64_t>(offset) + bandParent[b][i];
    Release(bandParent[b]);
  });
  RunSets sets(std::move(parent));
  for (int b = 1; b < bands; ++b)
    JoinBorderRows(band[b - 1].raster, band[b - 1].offset, band[b].raster, band[b].offset, sets);
  return sets;
}

// Points every band's roots at their set's root, and numbers the sets of at
// least `minimumSize` pixels in the order of their roots. Returns the number
// of sets kept; labelAt[root] = the label of a set's root (0 if dropped).
int NumberSets(const std::vector<Band>& band, int minimumSize, RunSets& sets, std::vector<std::int64_t>& labelAt) {
  labelAt.assign(band.empty() ? 0 : band.back().offset + band.back().raster.runs.size(), 0);
  // Ascending, so that each root's parent is settled first; labelAt holds
  // the sets' pixels until they are numbered.
  for (const Band& part : band)
    for (const std::size_t root : part.roots) {
      const std::size_t i = part.offset + root;
      sets.SettleRoot(i);
      labelAt[sets.Root(i)] += part.size[root];
    }
  int count = 0;
  for (const Band& part : band)
    for (const std::size_t root : part.roots) {
      const std::size_t i = part.offset + root;
      if (sets.Root(i) == i) labelAt[i] = labelAt[i] >= minimumSize ? ++count : 0;
    }
  return count;
}

}  // namespace

// The labelled runs of every band (runLabel and keptRuns set) placed row by
// row, those of no kept region left out.
void PlaceRunsInRows(const std::vector<Band>& band, int height, RunsByRow& inRows) {
  const int bands = static_cast<int>(band.size());
  std::vector<std::size_t> bandStart(bands + 1, 0);
  for (int b = 0; b < bands; ++b) bandStart[b + 1] = bandStart[b] + band[b].keptRuns;
  inRows.runs.resize(bandStart[bands]);
  inRows.rowStart.assign(static_cast<std::size_t>(height) + 1, bandStart[bands]);
  ForEachRowBand(bands, bands, [&](int b, int, int) {
    const RasterRuns& raster = band[b].raster;
    std::size_t next = bandStart[b];
    for (std::size_t row = 0; row + 1 < raster.rowStart.size(); ++row) {
      inRows.rowStart[raster.first + row] = next;
      for (std::size_t i = raster.rowStart[row]; i < raster.rowStart[row + 1]; ++i) {
        const Run& run = raster.runs[i];
        if (band[b].runLabel[i] > 0) inRows.runs[next++] = {run.first, run.last, band[b].runLabel[i]};
      }
    }
  });
}

// The rows are cut into one band per thread, each labelled on its own; only
// the sets that meet at the bands' borders are joined afterwards, the
// numbering visits the sets' roots alone, and the runs are placed band by
// band, so that the threads share the labelling.
LabelledRuns LabelRuns(const BytePlane& source, std::uint8_t value, int minimumSize, int threads,
                       RunsByRow* inRows) {
  const int width = source.Width();
  const int height = source.Height();
  const int bands = std::max(1, std::min(threads, height));
  std::vector<Band> band(bands);
  std::vector<std::vector<std::int64_t>> bandParent(bands);
  ForEachRowBand(height, bands,
                 [&](int b, int first, int last) { LabelBand(source, value, first, last, band[b], bandParent[b]); });
  RunSets sets = JoinBands(band, bandParent);
  std::vector<std::int64_t> labelAt;
  const int count = NumberSets(band, minimumSize, sets, labelAt);

  // Per band, the number of runs of each label (then the index of the band's
  // first run of the label among the region's) and the box of the pixels of
  // no kept region.
  std::vector<std::vector<std::size_t>> labelRuns(bands);
  std::vector<Region> unlabelled(bands, Region{width, height, -1, -1});
  ForEachRowBand(bands, bands, [&](int b, int, int) {
    Band& part = band[b];
    std::vector<std::size_t>& runs = labelRuns[b];
    runs.assign(static_cast<std::size_t>(count) + 1, 0);
    part.runLabel.resize(part.raster.runs.size());
    for (std::size_t i = 0; i < part.raster.runs.size(); ++i) {
      // The run's parent is a root of its band, which points at the set's.
      const std::int32_t label = static_cast<std::int32_t>(labelAt[sets.Root(sets.Root(part.offset + i))]);
      part.runLabel[i] = label;
      ++runs[label];
    }
    part.keptRuns = part.runLabel.size() - runs[0];
    IncludeUnlabelled(part.raster, part.runLabel.data(), width, unlabelled[b]);
    Release(part.size);
    Release(part.roots);
  });
  sets.Release();
  Release(labelAt);

  // Each region's runs in raster order: band after band, each band's in its
  // order.
  LabelledRuns result;
  result.offsets.assign(static_cast<std::size_t>(count) + 1, 0);
  for (int r = 1; r <= count; ++r) {
    std::size_t next = result.offsets[r - 1];
    for (std::vector<std::size_t>& runs : labelRuns) {
      const std::size_t here = runs[r];
      runs[r] = next;
      next += here;
    }
    result.offsets[r] = next;
  }
  result.runs.resize(result.offsets[count]);
  ForEachRowBand(bands, bands, [&](int b, int, int) {
    const Band& part = band[b];
    std::vector<std::size_t>& next = labelRuns[b];
    for (std::size_t i = 0; i < part.raster.runs.size(); ++i)
      if (part.runLabel[i] > 0) result.runs[next[part.runLabel[i]]++] = part.raster.runs[i];
  });

  if (inRows) PlaceRunsInRows(band, height, *inRows);

  result.boxes.assign(static_cast<std::size_t>(count) + 1, Region{width, height, -1, -1});
  result.pixels.assign(static_cast<std::size_t>(count) + 1, 0);
  for (const Region& box : unlabelled) Widen(result.boxes[0], box);
  ForEachRowBand(count, bands, [&](int, int first, int last) {
    for (int r = first + 1; r <= last; ++r)
      for (const Run& run : result.RunsOf(r)) {
        Include(result.boxes[r], run.first, run.y);
        Include(result.boxes[r], run.last, run.y);
        result.pixels[r] += run.last - run.first + 1;
      }
  });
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
