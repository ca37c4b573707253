#include "concomp/labelled_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ratio/parallel_rows.h"

namespace sd {
namespace {

// Eight bytes at p, in memory order from the low end (little endian).
std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The index (0..7) of the first byte of `word` that is zero, or 8. The
// classic test flags a zero byte exactly when every lower byte is nonzero,
// which is all the first one needs.
int FirstZeroByte(std::uint64_t word) {
  const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
  return zeros ? std::countr_zero(zeros) / 8 : 8;
}

// The first x in [x, width) with row[x] == value (want == true) or != value
// (want == false), or width; eight bytes at a time (long runs and gaps are
// the rule in a mark plane: 5x faster than a byte loop).
int Skip(const std::uint8_t* row, int x, int width, std::uint8_t value, bool want) {
  const std::uint64_t broadcast = kOnes * value;
  for (; x + 8 <= width; x += 8) {
    const std::uint64_t differs = Load8(row + x) ^ broadcast;  // zero bytes: equal to value
    const int hit = want ? FirstZeroByte(differs) : differs ? std::countr_zero(differs) / 8 : 8;
    if (hit < 8) return x + hit;
  }
  while (x < width && (row[x] == value) != want) ++x;
  return x;
}

void AppendRunsOfRow(const std::uint8_t* row, int width, int y, std::uint8_t value, std::vector<Run>& runs) {
  int x = 0;
  while ((x = Skip(row, x, width, value, true)) < width) {
    const int last = Skip(row, x, width, value, false) - 1;
    runs.push_back({y, x, last});
    x = last + 1;
  }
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
