#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "concomp/labelled_runs.h"
#include "core/byte_mask.h"
#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/shadow_detect.h"
#include "shadow/surround_window.h"
#include "shadow/ycbcr_rows.h"

namespace sd {
namespace {

using Word = std::uint64_t;
constexpr int kWordBits = 64;

// One bit per column of a region's bounding box, one row of words per box
// row. The window search becomes two passes of whole-word shifts and ORs
// over these rows: along each row over the column offsets, then down the
// columns over the row offsets (the window's two offsets are independent,
// also where the border reflects them), instead of up to 120 lookups per
// unmarked pixel of the box.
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

// How far ahead the planes are asked for, in runs and in box rows: a
// region's rows lie far apart in memory, and the stage waited mostly for
// them.
constexpr std::size_t kAhead = 4;
constexpr int kAheadRows = 2;

// Asks for the bytes of one box row, `words` times 64 of them from `row`.
void PrefetchBoxRow(const std::uint8_t* row, int words) {
  for (int w = 0; w < words; ++w) __builtin_prefetch(row + w * kWordBits);
}

// Per thread, reused from region to region.
struct Scratch {
  BoxBits region;    // the region's pixels
  BoxBits near;      // pixels with a region pixel at one of their column offsets
  BoxBits surround;  // the surround pixels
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

// Per 8-bit mask, the 8-byte mask with 0xFF where the bit is set.
constexpr std::array<std::uint64_t, 256> kByteMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits)
    for (int i = 0; i < 8; ++i)
      if ((bits >> i) & 1) masks[bits] |= std::uint64_t{0xFF} << (8 * i);
  return masks;
}();

// The sum of bytes[i] over the set bits i of `bits` (0..63), sixteen bytes
// at a time, straight from the bit mask the surround is found as.
std::int64_t MaskedSum(const std::uint8_t* bytes, Word bits) {
#if defined(__SSE2__)
  __m128i total = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const unsigned chosen = static_cast<unsigned>(bits >> (16 * part)) & 0xFFFF;
    if (!chosen) continue;
    const __m128i mask = _mm_set_epi64x(static_cast<long long>(kByteMasks[chosen >> 8]),
                                        static_cast<long long>(kByteMasks[chosen & 0xFF]));
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(block, mask), _mm_setzero_si128()));
  }
  return _mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
#else
  std::int64_t sum = 0;
  for (; bits; bits &= bits - 1) sum += bytes[std::countr_zero(bits)];
  return sum;
#endif
}

// Calls add(x) for the set bits of `bits`, from the lowest, with x = first +
// the bit's index.
template <typename Add>
void ForEachBit(Word bits, int first, Add add) {
  for (; bits; bits &= bits - 1) add(first + std::countr_zero(bits));
}

// Whole numbers up to 2^24 are floats exactly, so while a sum of lumas stays
// there no partial sum rounds and the integer sum is the float sum the
// straightforward scan forms pixel by pixel.
constexpr std::int64_t kExactFloatSum = std::int64_t{1} << 24;

// The float sum of the lumas visit(add) passes to add, in that order, formed
// as the straightforward scan forms it: each step rounds the exact sum of a
// float and a byte to a float, which float addition does exactly so.
template <typename Visit>
float SumOneByOne(Visit visit) {
  float sum = 0;
  visit([&](int luma) { sum += static_cast<float>(luma); });
  return sum;
}

// Marks in scratch.surround, one bit per box pixel, the surround pixels of
// region r: unmarked pixels whose window sees one of its pixels off their
// own row and column.
void FindSurround(const LabelledRuns& regions, int r, const BytePlane& mark, Scratch& scratch) {
  const Region& box = regions.boxes[r];
  const int columns = box.maxX - box.minX + 1;
  const int rows = box.maxY - box.minY + 1;
  BoxBits& bits = scratch.region;
  BoxBits& near = scratch.near;
  BoxBits& surround = scratch.surround;
  bits.Reset(rows, columns);
  near.Reset(rows, columns);
  surround.Reset(rows, columns);
  for (const Run& run : regions.RunsOf(r)) bits.SetRange(run.y - box.minY, run.first - box.minX, run.last - box.minX);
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
  for (int row = 0; row < rows; ++row) {
    const int y = box.minY + row;
    Word* seen = surround.Row(row);
    const int count = WindowLines(y, mark.Height(), box.minY, box.maxY, lines);
    for (int i = 0; i < count; ++i) {
      const Word* line = near.Row(lines[i]);
      for (int w = 0; w < words; ++w) seen[w] |= line[w];
    }
    seen[words - 1] &= lastWordMask;
    if (row + kAheadRows < rows) PrefetchBoxRow(mark[y + kAheadRows] + box.minX, words);
    const std::uint8_t* marks = mark[y];
    for (int w = 0; w < words; ++w) {
      if (!seen[w]) continue;
      const int first = box.minX + w * kWordBits;
      if (first + kWordBits <= width) {
        seen[w] &= EqualityMask(marks + first, kNotCandidate);
      } else {
        ForEachBit(seen[w], 0, [&](int i) {
          if (marks[first + i] != kNotCandidate) seen[w] &= ~(Word{1} << i);
        });
      }
    }
  }
}

// Where the test reads the lumas of a row's pixels x .. x + n - 1: a luma
// plane, or the picture's own pixels converted as they are read, so that
// the detection keeps no luma plane (a byte a pixel less of fresh memory;
// the stage converts only the words of the surround and the runs of the
// regions it tests).
class PlaneLumas {
 public:
  explicit PlaneLumas(ByteRows luma) : luma_(luma) {}
  const std::uint8_t* Of(int y, int x, int) { return luma_[y] + x; }
  void Prefetch(int y, int x, int words) const { PrefetchBoxRow(luma_[y] + x, words); }

 private:
  ByteRows luma_;
};

class PictureLumas {
 public:
  PictureLumas(ByteRows picture, int width, Engine engine)
      : picture_(picture), width_(width), engine_(engine), lumas_(width) {}
  // Whole vectors of 16 pixels where the row goes on: most runs are short,
  // and the vector kernel is many times faster than pixel by pixel.
  const std::uint8_t* Of(int y, int x, int n) {
    const int converted = std::min(width_ - x, (n + 15) / 16 * 16);
    LumaRow(picture_[y] + 3 * static_cast<std::ptrdiff_t>(x), converted, lumas_.data(), engine_);
    return lumas_.data();
  }
  void Prefetch(int y, int x, int words) const {
    PrefetchBoxRow(picture_[y] + 3 * static_cast<std::ptrdiff_t>(x), 3 * words);
  }

 private:
  ByteRows picture_;
  int width_;
  Engine engine_;
  std::vector<std::uint8_t> lumas_;
};

template <typename Lumas>
bool RegionAccepted(const LabelledRuns& regions, int r, Lumas& luma, const BytePlane& mark, Scratch& scratch) {
  const Region& box = regions.boxes[r];
  const std::span<const Run> runs = regions.RunsOf(r);
  const int rows = box.maxY - box.minY + 1;
  // A region that fills its box leaves no room for a surround, whose mean is
  // then 0 and never 30 above the region's (about half of all regions).
  if (std::int64_t{box.maxX - box.minX + 1} * rows == regions.pixels[r]) return false;

  // The lumas of a run.
  const auto runLumas = [&](const Run& run) { return luma.Of(run.y, run.first, run.last - run.first + 1); };
  std::int64_t regionTotal = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k + kAhead < runs.size()) luma.Prefetch(runs[k + kAhead].y, runs[k + kAhead].first, 1);
    const std::uint8_t* lumas = runLumas(runs[k]);
    for (int i = 0; i <= runs[k].last - runs[k].first; ++i) regionTotal += lumas[i];
  }
  const float regionLuma = regionTotal <= kExactFloatSum ? static_cast<float>(regionTotal) : SumOneByOne([&](auto add) {
    for (const Run& run : runs) {
      const std::uint8_t* lumas = runLumas(run);
      for (int i = 0; i <= run.last - run.first; ++i) add(lumas[i]);
    }
  });

  FindSurround(regions, r, mark, scratch);
  const BoxBits& surround = scratch.surround;
  const int words = surround.Words();
  const int width = mark.Width();
  // The lumas of word w of a box row: 64 pixels, fewer at the picture's
  // right edge (the bits past it are never set).
  const auto wordLumas = [&](int y, int w, int* count) {
    const int first = box.minX + w * kWordBits;
    *count = std::min(kWordBits, width - first);
    return luma.Of(y, first, *count);
  };
  std::int64_t surroundTotal = 0;
  std::int64_t surroundPixels = 0;
  for (int row = 0; row < rows; ++row) {
    if (row + kAheadRows < rows) luma.Prefetch(box.minY + row + kAheadRows, box.minX, words);
    const Word* bits = surround.Row(row);
    for (int w = 0; w < words; ++w) {
      if (!bits[w]) continue;
      surroundPixels += std::popcount(bits[w]);
      int count;
      const std::uint8_t* lumas = wordLumas(box.minY + row, w, &count);
      if (count == kWordBits) surroundTotal += MaskedSum(lumas, bits[w]);
      else ForEachBit(bits[w], 0, [&](int i) { surroundTotal += lumas[i]; });
    }
  }
  const float surroundLuma =
      surroundTotal <= kExactFloatSum ? static_cast<float>(surroundTotal) : SumOneByOne([&](auto add) {
        for (int row = 0; row < rows; ++row)
          for (int w = 0; w < words; ++w) {
            const Word bits = surround.Row(row)[w];
            if (!bits) continue;
            int count;
            const std::uint8_t* lumas = wordLumas(box.minY + row, w, &count);
            ForEachBit(bits, 0, [&](int i) { add(lumas[i]); });
          }
      });
  return SurroundAccepts(regionLuma, regions.pixels[r], surroundLuma, surroundPixels);
}

// The verdicts with a copy of `lumasOfOne` for each thread.
template <typename Lumas>
std::vector<std::uint8_t> Verdicts(const LabelledRuns& regions, const Lumas& lumasOfOne, const BytePlane& mark,
                                   int threads) {
  std::vector<std::uint8_t> accepted(regions.Count() + 1, 0);
  std::vector<Scratch> scratch(threads);
  std::vector<Lumas> lumas(threads, lumasOfOne);
  ForEachRegion(regions, threads, [&](int worker, int r) {
    accepted[r] = RegionAccepted(regions, r, lumas[worker], mark, scratch[worker]);
  });
  return accepted;
}

}  // namespace

std::vector<std::uint8_t> SurroundVerdicts(const LabelledRuns& regions, const PixelLumas& lumas, const BytePlane& mark,
                                           int threads) {
  if (lumas.luma.data) return Verdicts(regions, PlaneLumas(lumas.luma), mark, threads);
  return Verdicts(regions, PictureLumas(lumas.picture, mark.Width(), lumas.engine), mark, threads);
}

void FastTestRegionsAgainstSurround(const BytePlane& y, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                    std::uint8_t value, int minRegionSize, int threads) {
  threads = ThreadCount(threads);
  const LabelledRuns regions = LabelRuns(mark, value, minRegionSize, threads);
  PaintAccepted(regions, SurroundVerdicts(regions, PixelLumas{ByteRows{y.Data(), y.Width()}}, mark, threads), threads,
                mark, ChromaPlanes{&cb, &cr}, kReaccepted, kSurroundChroma);
}

}  // namespace sd
