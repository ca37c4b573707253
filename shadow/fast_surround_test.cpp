#include <bit>
#include <cstdint>
#include <vector>

#include "concomp/labelled_runs.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/shadow_detect.h"
#include "shadow/surround_window.h"

namespace sd {
namespace {

using Extended = long double;
using Word = std::uint64_t;
constexpr int kWordBits = 64;

// One bit per column of a region's bounding box, one row of words per box
// row. The window search becomes two passes of whole-word shifts and ORs
// over these rows: along each row over the column offsets, then down the
// columns over the row offsets (the window's two offsets are independent,
// also where the border reflects them), instead of up to 120 lookups per
// unmarked pixel of the box. (The whole stage on a 12-megapixel photograph:
// 34.5 ms/MP before, 3.4 after, labelling included.)
class BoxBits {
 public:
  void Reset(int rows, int columns) {
    words_ = (columns + kWordBits - 1) / kWordBits;
    bits_.assign(static_cast<std::size_t>(rows) * words_, 0);
  }
  int Words() const { return words_; }
  Word* Row(int row) { return bits_.data() + static_cast<std::size_t>(row) * words_; }
  const Word* Row(int row) const { return bits_.data() + static_cast<std::size_t>(row) * words_; }
  bool Test(int row, int column) const { return (Row(row)[column / kWordBits] >> (column % kWordBits)) & 1; }
  void Put(int row, int column, bool on) {
    const Word bit = Word{1} << (column % kWordBits);
    Word& word = Row(row)[column / kWordBits];
    word = on ? word | bit : word & ~bit;
  }
  void SetRange(int row, int first, int last) {
    for (int column = first; column <= last;) {
      const int offset = column % kWordBits;
      const int count = std::min(kWordBits - offset, last - column + 1);
      const Word ones = count == kWordBits ? ~Word{0} : ((Word{1} << count) - 1);
      Row(row)[column / kWordBits] |= ones << offset;
      column += count;
    }
  }

 private:
  int words_ = 0;
  std::vector<Word> bits_;
};

// Per thread, reused from region to region.
struct Scratch {
  BoxBits region;  // the region's pixels
  BoxBits near;    // pixels with a region pixel at one of their column offsets
  std::vector<Word> seen;
};

// The window lines (rows or columns) of a pixel at `centre` of `size`, that
// is centre + d for d = -5..-1, 1..5 mirrored at the border, as indices
// relative to `low`, keeping those within low..high. Returns their number.
int WindowLines(int centre, int size, int low, int high, int* lines) {
  int count = 0;
  for (int d = -kSurroundReach; d <= kSurroundReach; ++d) {
    if (d == 0) continue;
    const int line = WindowIndex(centre + d, size);
    if (line >= low && line <= high) lines[count++] = line - low;
  }
  return count;
}

// near = the region bits shifted by every column offset 1..5 either way:
// exact wherever no offset is mirrored (5 or more columns from the border).
void NearAlongRow(const Word* region, Word* near, int words) {
  for (int w = 0; w < words; ++w) {
    const Word before = w > 0 ? region[w - 1] : 0;
    const Word here = region[w];
    const Word after = w + 1 < words ? region[w + 1] : 0;
    Word bits = 0;
    for (int k = 1; k <= kSurroundReach; ++k)
      bits |= here << k | before >> (kWordBits - k) | here >> k | after << (kWordBits - k);
    near[w] = bits;
  }
}

struct LumaSum {
  float sum;
  std::int64_t count;
};

// The float sum of the lumas that visit(add) passes to add, in that order,
// as the reference's running float sum gives it. Whole numbers up to 2^24
// are floats exactly, so while the total stays there no partial sum rounds
// and the integer sum is the float sum; only beyond it are the values added
// again one by one in floats.
template <typename Visit>
LumaSum SumInOrder(Visit visit) {
  std::int64_t total = 0;
  std::int64_t count = 0;
  visit([&](int luma) {
    total += luma;
    ++count;
  });
  if (total <= (std::int64_t{1} << 24)) return {static_cast<float>(total), count};
  float sum = 0;
  visit([&](int luma) { sum = static_cast<float>(Extended(sum) + luma); });
  return {sum, count};
}

bool RegionAccepted(const LabelledRuns& regions, int r, const BytePlane& luma, const BytePlane& mark,
                    Scratch& scratch) {
  const Region& box = regions.boxes[r];
  const std::span<const Run> runs = regions.RunsOf(r);
  const int columns = box.maxX - box.minX + 1;
  const int rows = box.maxY - box.minY + 1;
  // A region that fills its box leaves no room for a surround, whose mean is
  // then 0 and never 30 above the region's (about half of all regions).
  if (std::int64_t{columns} * rows == regions.pixels[r]) return false;

  const LumaSum region = SumInOrder([&](auto add) {
    for (const Run& run : runs)
      for (int x = run.first; x <= run.last; ++x) add(luma[run.y][x]);
  });

  BoxBits& bits = scratch.region;
  BoxBits& near = scratch.near;
  bits.Reset(rows, columns);
  near.Reset(rows, columns);
  for (const Run& run : runs) bits.SetRange(run.y - box.minY, run.first - box.minX, run.last - box.minX);
  const int words = bits.Words();
  for (int row = 0; row < rows; ++row) NearAlongRow(bits.Row(row), near.Row(row), words);
  // Columns within 5 of the border see mirrored offsets (which may even
  // land on their own column): those are looked up one by one.
  const int width = mark.Width();
  int lines[2 * kSurroundReach];
  for (int x = box.minX; x <= box.maxX; ++x) {
    if (x >= kSurroundReach && x < width - kSurroundReach) {
      x = std::max(x, width - kSurroundReach - 1);
      continue;
    }
    const int count = WindowLines(x, width, box.minX, box.maxX, lines);
    for (int row = 0; row < rows; ++row) {
      bool hit = false;
      for (int i = 0; i < count && !hit; ++i) hit = bits.Test(row, lines[i]);
      near.Put(row, x - box.minX, hit);
    }
  }

  const Word lastWordMask = columns % kWordBits ? (Word{1} << (columns % kWordBits)) - 1 : ~Word{0};
  scratch.seen.resize(words);
  Word* seen = scratch.seen.data();
  const LumaSum surround = SumInOrder([&](auto add) {
    for (int row = 0; row < rows; ++row) {
      const int y = box.minY + row;
      const int count = WindowLines(y, mark.Height(), box.minY, box.maxY, lines);
      std::fill(seen, seen + words, Word{0});
      for (int i = 0; i < count; ++i) {
        const Word* line = near.Row(lines[i]);
        for (int w = 0; w < words; ++w) seen[w] |= line[w];
      }
      seen[words - 1] &= lastWordMask;
      const std::uint8_t* marks = mark[y];
      const std::uint8_t* lumas = luma[y];
      for (int w = 0; w < words; ++w) {
        for (Word pending = seen[w]; pending; pending &= pending - 1) {
          const int x = box.minX + w * kWordBits + std::countr_zero(pending);
          if (marks[x] == kNotCandidate) add(lumas[x]);
        }
      }
    }
  });
  return SurroundAccepts(region.sum, region.count, surround.sum, surround.count);
}

}  // namespace

std::vector<std::uint8_t> SurroundVerdicts(const LabelledRuns& regions, const BytePlane& y, const BytePlane& mark,
                                           int threads) {
  std::vector<std::uint8_t> accepted(regions.Count() + 1, 0);
  std::vector<Scratch> scratch(threads);
  ForEachRegion(regions.Count(), threads,
                [&](int worker, int r) { accepted[r] = RegionAccepted(regions, r, y, mark, scratch[worker]); });
  return accepted;
}

void FastTestRegionsAgainstSurround(const BytePlane& y, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                    std::uint8_t value, int minRegionSize, int threads) {
  threads = ThreadCount(threads);
  const LabelledRuns regions = LabelRuns(mark, value, minRegionSize, threads);
  PaintAccepted(regions, SurroundVerdicts(regions, y, mark, threads), threads, mark, cb, cr, kReaccepted, 200, 100);
}

}  // namespace sd
