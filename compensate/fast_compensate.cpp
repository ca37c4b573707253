#include "compensate/fast_compensate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "compensate/nearest_target.h"
#include "compensate/pixel_runs.h"
#include "compensate/region_correction.h"
#include "compensate/row_nearest.h"
#include "compensate/small_vectors.h"
#include "concomp/labelled_runs.h"
#include "core/analysis_options.h"
#include "core/parallel_rows.h"

namespace sd {
namespace {

// How the painting pass corrects a shadow pixel: with weight 1, or by how
// dark it is (within the transition).
constexpr std::uint8_t kShadowInFull = 1;
constexpr std::uint8_t kShadowInPart = 2;

// The most rows a column pass looks at: 2 cap + 1.
constexpr int kMaxRows = 2 * 63 + 1;
// Rows per range of work: each range computes the row pass of 2 cap rows
// beyond it again (6 % more row pass for the default cap of 8).
constexpr int kChunkRows = 128;

// The distances that matter, from the options.
struct Reaches {
  int cap;         // the farthest distance to a shadow that is looked at
  int transition;  // 0: none
  int ringFirst;
  int ringLast;
  int detail;      // the ring of the detail picture
};

// -1 (all bits set) in the lanes of 16 marks that hold a shadow code, else 0.
Bytes ShadowLanes(const std::uint8_t* marks) {
  const UnsignedBytes code = Load<UnsignedBytes>(marks);
  return reinterpret_cast<Bytes>((code == std::uint8_t{kCandidate}) | (code == std::uint8_t{kReaccepted}));
}

// 1 at the shadow pixels of `marks`, else 0.
BytePlane ShadowPixels(const BytePlane& marks, int threads) {
  BytePlane shadow = BytePlane::Unfilled(marks.Width(), marks.Height());
  ForEachRowBand(marks.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = marks.Row(y);
      std::uint8_t* out = shadow.Row(y);
      int x = 0;
      for (; x + 16 <= marks.Width(); x += 16) Store(out + x, ShadowLanes(in + x) & 1);
      for (; x < marks.Width(); ++x) out[x] = IsShadowMark(in[x]);
    }
  });
  return shadow;
}

// Bits of the summary of eight pixels of a row.
constexpr std::uint8_t kShadowWithinCap = 1;  // one of them lies within cap of a shadow pixel of the row
constexpr std::uint8_t kAllShadow = 2;

void SummariseRow(const std::uint16_t* key, int lanesWidth, int cap, std::uint8_t* summary) {
  const Keys far = Keys{} + static_cast<std::int16_t>((cap + 1) << 8);
  for (int x = 0; x < lanesWidth; x += 8) {
    const Keys k = Load<Keys>(key + x);
    const int near = _mm_movemask_epi8(reinterpret_cast<__m128i>(k < far));
    const int shadow = _mm_movemask_epi8(reinterpret_cast<__m128i>(k == 0));
    summary[x / 8] = (near ? kShadowWithinCap : 0) | (shadow == 0xFFFF ? kAllShadow : 0);
  }
}

// The row pass of the rows within cap of the row being measured, in rings
// of 2 cap + 1 rows (row y in ring row y mod (2 cap + 1)), so that the
// column pass finds them in the cache.
class RowWindow {
 public:
  RowWindow(const BytePlane& marks, const RunsByRow& runs, const Reaches& reaches)
      : marks_(marks), runs_(runs), reaches_(reaches), size_(2 * reaches.cap + 1),
        lanesWidth_((marks.Width() + 15) / 16 * 16), key_(Plane<std::uint16_t>::Unfilled(lanesWidth_, size_)),
        label_(IntPlane::Unfilled(marks.Width(), size_)), summary_(BytePlane::Unfilled(lanesWidth_ / 8, size_)),
        litNear_(BytePlane::Unfilled(marks.Width(), size_)), padded_(marks.Width() + 4 * reaches.transition + 32) {}

  // Computes row y (0..height-1) into its ring row.
  void Compute(int y) {
    const int width = marks_.Width(), ring = y % size_;
    std::uint16_t* key = key_.Row(ring);
    NearestRunInRow(runs_.Row(y), width, reaches_.cap, key, label_.Row(ring));
    std::fill(key + width, key + lanesWidth_, static_cast<std::uint16_t>((reaches_.cap + 1) << 8));
    SummariseRow(key, lanesWidth_, reaches_.cap, summary_.Row(ring));
    if (reaches_.transition > 0)
      LitWithinRowReach(marks_.Row(y), width, reaches_.transition, padded_.data(), litNear_.Row(ring));
  }

  // Per pixel: the distance to the nearest shadow pixel within the row,
  // shifted into the high byte; lanesWidth entries.
  const std::uint16_t* Key(int y) const { return key_.Row(y % size_); }
  // The region of that pixel, where the distance is at most cap.
  const std::int32_t* Label(int y) const { return label_.Row(y % size_); }
  // Per eight pixels: kShadowWithinCap, kAllShadow.
  const std::uint8_t* Summary(int y) const { return summary_.Row(y % size_); }
  int Groups() const { return summary_.Width(); }
  // 1 where a lit pixel lies within the transition in the row.
  const std::uint8_t* LitNear(int y) const { return litNear_.Row(y % size_); }

 private:
  const BytePlane& marks_;
  const RunsByRow& runs_;
  const Reaches& reaches_;
  int size_;
  int lanesWidth_;
  Plane<std::uint16_t> key_;
  IntPlane label_;
  BytePlane summary_;
  BytePlane litNear_;
  std::vector<std::uint8_t> padded_;
};

// out[x] = the OR of rows top..bottom (row(y) gives row y) at x, for x in
// first..last.
template <typename RowOf>
void OrOfRows(RowOf row, int top, int bottom, int first, int last, std::uint8_t* out) {
  std::memcpy(out + first, row(top) + first, last - first + 1);
  for (int y = top + 1; y <= bottom; ++y) {
    const std::uint8_t* in = row(y);
    int x = first;
    for (; x + 16 <= last + 1; x += 16) Store(out + x, Load<Bytes>(out + x) | Load<Bytes>(in + x));
    for (; x <= last; ++x) out[x] |= in[x];
  }
}

// Row y + k of the column pass: its row pass, and |k| (in the high byte) and
// the order of k (in the low byte) in every lane.
struct ColumnRow {
  const std::uint16_t* keys;
  Keys distance;
  Keys order;
};

// The nearest shadow pixel in chessboard distance of the eight pixels from
// (x, y): over the `count` rows y + k within cap, the smallest max(|k|,
// distance within row y + k), with the order of k in the low byte to break
// ties (the keys stay below 0x8000, so signed comparisons order them).
Keys NearestInColumns(const ColumnRow* rows, int count, int x) {
  Keys nearest = Keys{} + std::int16_t{0x7FFF};
  for (int i = 0; i < count; ++i) {
    const Keys rowKey = Load<Keys>(rows[i].keys + x);
    const Keys key = (rowKey > rows[i].distance ? rowKey : rows[i].distance) | rows[i].order;
    nearest = key < nearest ? key : nearest;
  }
  return nearest;
}

// Sums of consecutive pixels of one region, added to the region's total when
// another region's pixel comes (or at Flush).
class RunningSums {
 public:
  explicit RunningSums(std::vector<ChannelSums>& totals) : totals_(totals) {}
  void Add(std::int32_t label, const std::uint8_t* bgr) {
    if (label != label_) {
      Flush();
      label_ = label;
    }
    sums_.Add(bgr);
  }
  void Flush() {
    if (label_) totals_[label_].Add(sums_);
    sums_ = {};
    label_ = 0;
  }

 private:
  std::vector<ChannelSums>& totals_;
  std::int32_t label_ = 0;
  ChannelSums sums_;
};

struct Inputs {
  const Bitmap& original;
  const BytePlane& marks;
  const RunsByRow& runs;
  const Reaches& reaches;
  bool kernels;  // UsesPixelKernels
};

// A lit pixel within the transition, and its nearest region.
struct LitInPart {
  std::int32_t x;
  std::int32_t region;
};

// What the measuring pass leaves for the painting pass of the same rows.
struct PaintPlan {
  BytePlane& shadowHow;                 // at shadow pixels: kShadowInFull or kShadowInPart
  std::vector<LitInPart> lit;           // row by row, left to right
  std::vector<std::size_t> litRowStart; // row first + i's are lit[litRowStart[i]] .. lit[litRowStart[i + 1] - 1]
};

// Row y's shadow runs: their interior sums, how they are painted, their
// detail and their edges.
void MeasureShadowRuns(const Inputs& in, const RowWindow& window, int y, std::uint8_t* litNear, RegionSums& sums,
                       std::uint8_t* how, std::uint8_t* detail, std::uint8_t* edges) {
  const int width = in.original.Width(), height = in.original.Height();
  const int transition = in.reaches.transition;
  const std::uint8_t* bgr = in.original.Row(y);
  const std::uint8_t* above = in.marks.Row(y > 0 ? y - 1 : y);  // outside the picture counts as shadow
  const std::uint8_t* below = in.marks.Row(y + 1 < height ? y + 1 : y);
  for (const LabelledRun& run : in.runs.Row(y)) {
    const int first = run.first, last = run.last;
    if (transition > 0) {
      OrOfRows([&](int row) { return window.LitNear(row); }, std::max(0, y - transition),
               std::min(height - 1, y + transition), first, last, litNear);
    } else {
      std::memset(litNear + first, 0, last - first + 1);
    }
    static_assert(kShadowInPart == kShadowInFull + 1);
    int x = first;
    for (; x + 16 <= last + 1; x += 16) {
      Store(how + x, Load<Bytes>(litNear + x) + static_cast<std::int8_t>(kShadowInFull));
      Store(edges + x, ShadowLanes(above + x) & ShadowLanes(below + x));  // 255 where both are shadow
    }
    for (; x <= last; ++x) {
      how[x] = litNear[x] + kShadowInFull;
      edges[x] = IsShadowMark(above[x]) && IsShadowMark(below[x]) ? 255 : 0;
    }
    if (first > 0) edges[first] = 0;
    if (last + 1 < width) edges[last] = 0;
    sums.interior[run.label].Add(SumOfPixelsNotSkipped(bgr, litNear, first, last - first + 1, in.kernels));
    std::memset(detail + first, kDetailShadow, last - first + 1);
  }
}

// Row y's lit pixels within cap of a shadow: their ring sums, their detail
// and how they are painted. Only eight-pixel groups with a shadow pixel
// within cap rows and columns and not wholly shadow are searched.
void MeasureLitPixels(const Inputs& in, const RowWindow& window, int y, std::uint8_t* reach, RunningSums& ring,
                      std::vector<LitInPart>& lit, std::uint8_t* detail) {
  const int width = in.original.Width(), height = in.original.Height();
  const Reaches& reaches = in.reaches;
  const int top = std::max(-reaches.cap, -y), bottom = std::min(reaches.cap, height - 1 - y);
  OrOfRows([&](int row) { return window.Summary(row); }, y + top, y + bottom, 0, window.Groups() - 1, reach);
  // The rows y + k: top to bottom for the column pass, by order of k for
  // their labels.
  ColumnRow columnRows[kMaxRows];
  std::int32_t const* labelRows[kMaxRows];
  for (int k = top; k <= bottom; ++k) {
    const int order = NearestTargets::OrderOfOffset(k);
    columnRows[k - top] = {window.Key(y + k), Keys{} + static_cast<std::int16_t>((k < 0 ? -k : k) << 8),
                           Keys{} + static_cast<std::int16_t>(order)};
    labelRows[order] = window.Label(y + k);
  }
  const std::uint8_t* own = window.Summary(y);
  const std::uint8_t* marks = in.marks.Row(y);
  const std::uint8_t* bgr = in.original.Row(y);
  for (int group = 0; group < window.Groups(); ++group) {
    if (!(reach[group] & kShadowWithinCap) || (own[group] & kAllShadow)) continue;
    const int x0 = group * 8;
    const Keys nearest = NearestInColumns(columnRows, bottom - top + 1, x0);
    for (int i = 0; i < 8 && x0 + i < width; ++i) {
      const int x = x0 + i;
      const int d = nearest[i] >> 8;
      if (d == 0 || d > reaches.cap || !IsLitMark(marks[x])) continue;
      const std::int32_t region = labelRows[nearest[i] & 0xFF][x];
      if (d <= reaches.detail) detail[x] = kDetailRing;
      if (d >= reaches.ringFirst && d <= reaches.ringLast) ring.Add(region, bgr + 3 * x);
      if (d <= reaches.transition) lit.push_back({x, region});
    }
  }
}

// The sums of rows first..last-1 into `sums`; the detail and edge pictures
// of those rows, and how each pixel is to be painted.
void MeasureRows(const Inputs& in, int first, int last, RegionSums& sums, PaintPlan& plan,
                 CompensationResult& result) {
  const int width = in.original.Width(), height = in.original.Height(), cap = in.reaches.cap;
  RowWindow window(in.marks, in.runs, in.reaches);
  for (int y = std::max(0, first - cap); y < std::min(height, first + cap); ++y) window.Compute(y);
  std::vector<std::uint8_t> litNear(width);
  std::vector<std::uint8_t> reach(window.Groups());
  RunningSums ring(sums.ring);
  plan.litRowStart.assign(1, 0);
  for (int y = first; y < last; ++y) {
    if (y + cap < height) window.Compute(y + cap);
    std::uint8_t* how = plan.shadowHow.Row(y);
    std::uint8_t* detail = result.detail.Row(y);
    std::uint8_t* edges = result.edges.Row(y);
    std::memset(detail, kDetailBackground, width);
    std::memset(edges, 255, width);
    MeasureShadowRuns(in, window, y, litNear.data(), sums, how, detail, edges);
    MeasureLitPixels(in, window, y, reach.data(), ring, plan.lit, detail);
    plan.litRowStart.push_back(plan.lit.size());
  }
  ring.Flush();
}

// Per region, its deep pixels' correction as a table of 3 x 256 bytes
// (blue, green, red), for the regions that have enough of them to pay
// for it: the same bytes as Correct with weight 1.
class FullCorrectionTables {
 public:
  static constexpr std::int64_t kFewestPixels = 1024;

  FullCorrectionTables(const std::vector<RegionCorrection>& corrections, const RegionSums& sums)
      : index_(corrections.size(), -1) {
    for (std::size_t r = 1; r < corrections.size(); ++r) {
      if (sums.interior[r].count < kFewestPixels) continue;
      index_[r] = static_cast<std::int32_t>(tables_.size());
      std::array<std::uint8_t, 768>& table = tables_.emplace_back();
      for (int v = 0; v < 256; ++v) {
        const std::uint8_t grey[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                      static_cast<std::uint8_t>(v)};
        std::uint8_t out[3];
        Correct(grey, corrections[r].map, 1.0, out);
        for (int c = 0; c < 3; ++c) table[c * 256 + v] = out[c];
      }
    }
  }
  // Null for a region without a table.
  const std::uint8_t* For(std::int32_t label) const {
    return index_[label] < 0 ? nullptr : tables_[index_[label]].data();
  }

 private:
  std::vector<std::int32_t> index_;
  std::vector<std::array<std::uint8_t, 768>> tables_;
};

// Calls paint(x) for the x in first..last where how[x] is kShadowInPart,
// skipping sixteen pixels at a time where none is.
template <typename Paint>
void ForEachInPart(const std::uint8_t* how, int first, int last, Paint paint) {
  int x = first;
  for (; x + 16 <= last + 1; x += 16) {
    const Bytes inPart = Load<Bytes>(how + x) == static_cast<std::int8_t>(kShadowInPart);
    for (unsigned bits = _mm_movemask_epi8(reinterpret_cast<__m128i>(inPart)); bits; bits &= bits - 1)
      paint(x + std::countr_zero(bits));
  }
  for (; x <= last; ++x)
    if (how[x] == kShadowInPart) paint(x);
}

void PaintRows(const Inputs& in, const PaintPlan& plan, const std::vector<RegionCorrection>& corrections,
               const FullCorrectionTables& tables, int first, int last, Bitmap& compensated) {
  for (int y = first; y < last; ++y) {
    const std::uint8_t* bgr = in.original.Row(y);
    const std::uint8_t* how = plan.shadowHow.Row(y);
    std::uint8_t* out = compensated.Row(y);
    std::memcpy(out, bgr, compensated.RowBytes());
    for (const LabelledRun& run : in.runs.Row(y)) {
      const RegionCorrection& region = corrections[run.label];
      const std::uint8_t* table = tables.For(run.label);
      // With a table, the whole run goes through it first, and the few
      // pixels of the transition are painted again after.
      if (table) {
        MapThroughChannelTables(bgr + 3 * run.first, run.last - run.first + 1, table, out + 3 * run.first,
                                in.kernels);
        ForEachInPart(how, run.first, run.last, [&](int x) {
          Correct(bgr + 3 * x, region.map, region.ShadowFraction(bgr + 3 * x, 1.0), out + 3 * x);
        });
        continue;
      }
      for (int x = run.first; x <= run.last; ++x) {
        const std::uint8_t* pixel = bgr + 3 * x;
        Correct(pixel, region.map, how[x] == kShadowInPart ? region.ShadowFraction(pixel, 1.0) : 1.0, out + 3 * x);
      }
    }
    for (std::size_t i = plan.litRowStart[y - first]; i < plan.litRowStart[y - first + 1]; ++i) {
      const std::uint8_t* pixel = bgr + 3 * plan.lit[i].x;
      const RegionCorrection& region = corrections[plan.lit[i].region];
      Correct(pixel, region.map, region.ShadowFraction(pixel, 0.0), out + 3 * plan.lit[i].x);
    }
  }
}

}  // namespace

CompensationResult FastCompensate(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  const int threads = ThreadCount(options.threads);
  const int width = original.Width(), height = original.Height();
  const int ringReach = options.ringGap + options.ringWidth;
  const Reaches reaches{std::max(ringReach, options.transition), options.transition, options.ringGap + 1, ringReach,
                        ringReach};

  TellStage(options, 0, 0);
  BytePlane shadow = ShadowPixels(marks, threads);
  RunsByRow runs;
  const LabelledRuns regions = LabelRuns(shadow, 1, 1, threads, &runs);
  TellStage(options, 0, 1);
  TellStage(options, 1, 0);
  const Inputs in{original, marks, runs, reaches, UsesPixelKernels(options.engine)};

  CompensationResult result{Bitmap::Unfilled(width, height, PixelFormat::Bgr24),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8)};
  // Ranges of rows taken in turn, so that a thread that the machine gives
  // less time takes fewer; each worker sums into its own totals (whole
  // numbers: the same result whoever sums what).
  const int chunks = (height + kChunkRows - 1) / kChunkRows;
  const int workers = std::max(1, std::min(threads, chunks));
  // Once labelled, the plane of shadow pixels is read no more, and holds how
  // each of them is painted: one plane less to clear.
  BytePlane& shadowHow = shadow;
  std::vector<PaintPlan> plans(chunks, PaintPlan{shadowHow, {}, {}});
  std::vector<RegionSums> perWorker(workers, RegionSums(regions.Count()));
  ForEachRowChunk(height, workers, kChunkRows, [&](int worker, int first, int last) {
    MeasureRows(in, first, last, perWorker[worker], plans[first / kChunkRows], result);
  });
  for (int worker = 1; worker < workers; ++worker) perWorker[0].Add(perWorker[worker]);
  const std::vector<RegionCorrection> corrections =
      RegionCorrections(original, marks, regions, perWorker[0], options, threads);
  const FullCorrectionTables tables(corrections, perWorker[0]);
  TellStage(options, 1, 1);
  TellStage(options, 2, 0);
  ForEachRowChunk(height, workers, kChunkRows, [&](int, int first, int last) {
    PaintRows(in, plans[first / kChunkRows], corrections, tables, first, last, result.compensated);
  });
  TellStage(options, 2, 1);
  return result;
}

}  // namespace sd
