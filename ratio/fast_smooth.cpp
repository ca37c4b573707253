#include "ratio/fast_smooth.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis_options.h"
#include "core/error.h"
#include "core/parallel_rows.h"
#include "core/reflect_index.h"
#include "core/row_pointers.h"
#include "ratio/anisotropic_smooth.h"
#include "ratio/fast_smooth_kernels.h"
#include "ratio/gaussian_dev.h"
#include "ratio/gradient_estimate.h"
#include "ratio/structure_tensor.h"

namespace sd {
namespace {

constexpr int kRadius = 3;
constexpr int kGradientReach = 4;
constexpr int kWindowReach = 2;
constexpr int kTaps = 2 * kGradientReach + 1;

// The derivative kernels of the straightforward smoothing, row-major: along
// the columns as built, along the rows transposed.
struct DerivativeKernels {
  std::array<float, kTaps * kTaps> x;
  std::array<float, kTaps * kTaps> y;
};

DerivativeKernels MakeDerivativeKernels() {
  GAUSSIAN_DEV<std::uint8_t, float> filter;
  filter.SetSigma(STRUCTURE_ANISOTROPIC_SMOOTH<std::uint8_t, std::uint8_t>::kGradientSigma);
  DerivativeKernels kernels;
  for (int a = 0; a < kTaps; ++a) {
    for (int b = 0; b < kTaps; ++b) {
      kernels.x[a * kTaps + b] = filter.Kernel.Data[a][b];
      kernels.y[a * kTaps + b] = filter.Kernel.Data[b][a];
    }
  }
  return kernels;
}

// The columns the vector kernels take: all of them, when the processor has
// the kernels and a row holds a whole vector; else none.
struct Columns {
  int first;
  int last;
};
Columns VectorColumns(int cols, bool vectors) {
  if (!vectors || cols < fast::kVectorPixels) return {0, 0};
  return {0, cols};
}

// Calls f(j) for the columns of 0..cols-1 outside `vector`.
template <typename F>
void ForEachOtherColumn(int cols, Columns vector, F f) {
  for (int j = 0; j < cols; ++j) {
    if (j == vector.first && vector.last > vector.first) j = vector.last;
    if (j < cols) f(j);
  }
}

// Mirrors `pad` elements past both ends of row[0..cols-1] into row[-pad..-1]
// and row[cols..cols+pad-1], by ReflectIndex (pad < cols). With such rows the
// vector kernels need no border cases and take the borders too, instead of
// the straightforward code there, which weighs most on narrow pictures.
template <typename T>
void MirrorEnds(T* row, int cols, int pad) {
  for (int k = 1; k <= pad; ++k) {
    row[-k] = row[k];
    row[cols - 1 + k] = row[cols - 1 - k];
  }
}

constexpr int kPad = kGradientReach;  // covers every reach of the three stages
constexpr int kFieldChunk = 128;      // rows a thread analyses at a time, at most

// The rows of one range of the smoothing's passes over `rows` rows, taken in
// turn by `workers`: kFieldChunk rows, fewer where
//  * the workers' fields (12 bytes a pixel each) would pass kFieldPixels (24
//    MB), so that many threads do not raise the peak memory;
//  * one of several workers would get fewer than two ranges, so that no
//    thread waits while the others finish the last ranges;
// but not below kFewestFieldRows, where the 4 gradient rows each range makes
// again cost an eighth more gradients. The results do not depend on the
// ranges.
constexpr std::int64_t kFieldPixels = std::int64_t{512} * 4096;
constexpr int kFewestFieldRows = 32;
int RangeRows(int rows, int cols, int workers) {
  workers = std::max(1, workers);
  const std::int64_t fit = kFieldPixels / (std::int64_t{cols} * workers);
  const std::int64_t shared = workers > 1 ? (std::int64_t{rows} + 2 * workers - 1) / (2 * workers) : kFieldChunk;
  return static_cast<int>(std::clamp<std::int64_t>(std::min(fit, shared), kFewestFieldRows, kFieldChunk));
}

// Tensor rows analysed per step of a band, whose gradients (and 4 more rows)
// live in a ring: no band-sized gradient planes, which would raise the peak
// memory for no gain in time.
constexpr int kChunkRows = 32;

// The larger of `largest` and the n values of `row`, as the straightforward
// scan with `>` finds it (NaN never). Four running maxima side by side (one
// would be a chain of dependent comparisons) can end on another zero than
// that scan, -0 for +0: a zero result is taken by the scan itself.
float LargestOf(const float* row, int n, float largest) {
  float m[4] = {largest, largest, largest, largest};
  int j = 0;
  for (; j + 4 <= n; j += 4)
    for (int k = 0; k < 4; ++k)
      if (row[j + k] > m[k]) m[k] = row[j + k];
  for (; j < n; ++j)
    if (row[j] > m[0]) m[0] = row[j];
  float result = m[0];
  for (int k = 1; k < 4; ++k)
    if (m[k] > result) result = m[k];
  if (result == 0) {
    result = largest;
    for (j = 0; j < n; ++j)
      if (row[j] > result) result = row[j];
  }
  return result;
}

// The gradients of the rows a band's tensor windows reach (2 rows past the
// band; mirrored rows near the picture's top and bottom fall inside that
// reach too), made as the band goes down and kept in a ring: gradient row r
// lives in ring row (r - first) mod ringRows while the windows need it.
class GradientRing {
 public:
  GradientRing(const std::vector<const std::uint8_t*>& input, const std::vector<const std::uint8_t*>& padded,
               int rows, int cols, int first, int last, const DerivativeKernels& kernels, bool vectors)
      : input_(input), padded_(padded), rows_(rows), cols_(cols), kernels_(kernels),
        first_(std::max(0, first - kWindowReach)), last_(std::min(rows, last + kWindowReach)),
        ringRows_(std::min(last_ - first_, kChunkRows + 2 * kWindowReach)),
        // A ring row is written whole (its ends mirrored) before it is read.
        gxRing_(FloatPlane::Unfilled(cols + 2 * kWindowReach, ringRows_)),
        gyRing_(FloatPlane::Unfilled(cols + 2 * kWindowReach, ringRows_)), gx(rows, nullptr), gy(rows, nullptr),
        columns_(VectorColumns(cols, vectors && fast::GradientSumsFitExtended(kernels.x.data(), kernels.y.data()))),
        next_(first_) {
    for (int a = 0; a < kTaps; ++a) {
      kx_[a] = kernels.x.data() + a * kTaps;
      ky_[a] = kernels.y.data() + a * kTaps;
    }
  }

  // Makes the gradient rows the windows of the rows up to `last` (exclusive)
  // need.
  void MakeFor(int last) {
    const int need = std::min(last_, last + kWindowReach);
    for (int r = next_; r < need; ++r) {
      gx[r] = gxRing_.Row((r - first_) % ringRows_) + kWindowReach;
      gy[r] = gyRing_.Row((r - first_) % ringRows_) + kWindowReach;
    }
    if (columns_.last > columns_.first) {
      fast::GradientRows(padded_.data(), rows_, cols_, next_, need, columns_.first, columns_.last, kernels_.x.data(),
                         kernels_.y.data(), gx.data(), gy.data());
    }
    using Filter = IMAGE_FILTER<std::uint8_t, float>;
    for (int r = next_; r < need; ++r) {
      ForEachOtherColumn(cols_, columns_, [&](int j) {
        gx[r][j] = Filter::CorrelateAt(input_.data(), r, j, rows_, cols_, kx_, kGradientReach, kGradientReach);
        gy[r][j] = Filter::CorrelateAt(input_.data(), r, j, rows_, cols_, ky_, kGradientReach, kGradientReach);
      });
      MirrorEnds(gx[r], cols_, kWindowReach);
      MirrorEnds(gy[r], cols_, kWindowReach);
    }
    next_ = std::max(next_, need);
  }

 private:
  const std::vector<const std::uint8_t*>& input_;
  const std::vector<const std::uint8_t*>& padded_;
  int rows_, cols_;
  const DerivativeKernels& kernels_;
  int first_, last_, ringRows_;
  FloatPlane gxRing_, gyRing_;

 public:
  std::vector<float*> gx, gy;  // indexed by the picture's row

 private:
  Columns columns_;
  const float* kx_[kTaps];
  const float* ky_[kTaps];
  int next_;  // the first gradient row not made yet
};

// Gradients, then orientation, coherence and edge energy of the rows [first,
// last); returns their largest edge energy (-1e8 if none is larger).
float AnalyseBand(const std::vector<const std::uint8_t*>& input, const std::vector<const std::uint8_t*>& padded,
                  int rows, int cols, int first, int last,
                  const DerivativeKernels& kernels, bool vectors, const std::vector<float*>& orientation,
                  const std::vector<float*>& coherence, const std::vector<float*>& energy) {
  GradientRing ring(input, padded, rows, cols, first, last, kernels, vectors);
  const std::vector<float*>& gx = ring.gx;
  const std::vector<float*>& gy = ring.gy;
  const Columns tensorColumns = VectorColumns(cols, vectors);
  fast::TensorScratch scratch;
  float largest = kNoEnergyYet;
  for (int chunk = first; chunk < last; chunk += kChunkRows) {
    const int chunkLast = std::min(last, chunk + kChunkRows);
    ring.MakeFor(chunkLast);
    if (tensorColumns.last > tensorColumns.first) {
      fast::TensorRows(gx.data(), gy.data(), rows, cols, chunk, chunkLast, tensorColumns.first, tensorColumns.last,
                       orientation.data(), coherence.data(), energy.data(), scratch);
    }
    for (int i = chunk; i < chunkLast; ++i) {
      ForEachOtherColumn(cols, tensorColumns, [&](int j) {
        orientation[i][j] = OrientationAt(gx.data(), gy.data(), i, j, rows, cols);
        coherence[i][j] = CoherenceAt(gx.data(), gy.data(), i, j, rows, cols);
        energy[i][j] = EdgeEnergyAt(gx[i][j], gy[i][j], coherence[i][j]);
      });
      largest = LargestOf(energy[i], cols, largest);
    }
  }
  return largest;
}

// Pixels of flat stretches: a pixel whose mapped ratios within the reach of
// its energy (its window's gradients, kWindowReach + kGradientReach either
// way, within the picture where reflected) all hold one value has the energy
// every such pixel of that value has, the same bits, so that of each value
// one such pixel alone needs its coherence made. A flat stretch (water, the
// canvas beside a mosaic's tiles) otherwise asks for every pixel's: its
// energy does not raise the largest so far, which its squared gradient
// therefore goes on beating.
class FlatPixels {
 public:
  FlatPixels(const std::vector<const std::uint8_t*>& input, int rows, int cols)
      : input_(input), rows_(rows), cols_(cols), runStarts_(kRows * static_cast<std::size_t>(cols)) {}

  // Whether (i, j) is such a pixel of a value met before; notes its value.
  bool SeenBefore(int i, int j) {
    const std::uint8_t value = input_[i][j];
    const int lo = std::max(0, j - kReach), hi = std::min(cols_ - 1, j + kReach);
    for (int r = std::max(0, i - kReach); r <= std::min(rows_ - 1, i + kReach); ++r)
      if (input_[r][hi] != value || RunStarts(r)[hi] > lo) return false;
    if (seen_[value]) return true;
    seen_[value] = true;
    return false;
  }

 private:
  static constexpr int kReach = kWindowReach + kGradientReach;
  static constexpr int kRows = 2 * kReach + 1;

  // Where the run of equal values holding each column of row r starts.
  const int* RunStarts(int r) {
    int* starts = runStarts_.data() + static_cast<std::size_t>(r % kRows) * cols_;
    if (made_[r % kRows] == r) return starts;
    const std::uint8_t* row = input_[r];
    for (int x = 0; x < cols_; ++x) starts[x] = x > 0 && row[x] == row[x - 1] ? starts[x - 1] : x;
    made_[r % kRows] = r;
    return starts;
  }

  const std::vector<const std::uint8_t*>& input_;
  int rows_, cols_;
  std::vector<int> runStarts_;
  std::array<int, kRows> made_ = MadeNone();
  std::array<bool, 256> seen_{};

  static std::array<int, kRows> MadeNone() {
    std::array<int, kRows> none;
    none.fill(-1);
    return none;
  }
};

// The larger of `largest` and the largest edge energy of the rows [first,
// last) (without the vector kernels, or where the estimate has no bound),
// without the orientation and coherence of every pixel: a pixel's
// energy, its squared gradient times 1 - coherence (at most 1), rounds to
// no more than its squared gradient, so only a pixel whose squared gradient
// beats the largest energy so far can beat it, and only its coherence is
// computed.
float LargestEnergyOfBand(const std::vector<const std::uint8_t*>& input,
                          const std::vector<const std::uint8_t*>& padded, int rows, int cols, int first, int last,
                          const DerivativeKernels& kernels, bool vectors, float largest) {
  GradientRing ring(input, padded, rows, cols, first, last, kernels, vectors);
  FlatPixels flat(input, rows, cols);
  const float* const* gx = ring.gx.data();
  const float* const* gy = ring.gy.data();
  for (int chunk = first; chunk < last; chunk += kChunkRows) {
    const int chunkLast = std::min(last, chunk + kChunkRows);
    ring.MakeFor(chunkLast);
    for (int i = chunk; i < chunkLast; ++i) {
      for (int j = 0; j < cols; ++j) {
        // Straight to the next pixel that may beat `largest` (most cannot).
        if (vectors) j = fast::NextAboveSquares(gx[i], gy[i], j, cols, largest);
        if (j == cols) break;
        const long double x = gx[i][j], y = gy[i][j];
        if (!(static_cast<float>(x * x + y * y) > largest) || flat.SeenBefore(i, j)) continue;
        const float energy = EdgeEnergyAt(gx[i][j], gy[i][j], CoherenceAt(gx, gy, i, j, rows, cols));
        if (energy > largest) largest = energy;
      }
    }
  }
  return largest;
}

// Exact gradients of the rows around a band's current row, made where they
// are asked for: a pixel at a time by the straightforward correlation, or
// the whole row by the vector kernel once kWholeRowAfter of its pixels were
// asked for (a textured or flat stretch, where many pixels are looked at).
// Rows live in kSlots slots, row r in slot r mod kSlots; a 5 x 5 window's
// rows differ modulo kSlots, and a row is replaced only by a later one.
class ExactGradients {
 public:
  ExactGradients(const std::vector<const std::uint8_t*>& input, const std::vector<const std::uint8_t*>& padded,
                 int rows, int cols, const DerivativeKernels& kernels)
      : input_(input), padded_(padded), rows_(rows), cols_(cols), kernels_(kernels),
        values_(FloatPlane::Unfilled(cols, 2 * kSlots)), known_(static_cast<std::size_t>(kSlots) * cols),
        gx(rows, nullptr), gy(rows, nullptr) {
    for (int a = 0; a < kTaps; ++a) {
      kx_[a] = kernels.x.data() + a * kTaps;
      ky_[a] = kernels.y.data() + a * kTaps;
    }
  }

  // The gradients at row r, column c, made if need be.
  void Make(int r, int c) {
    Slot& slot = Take(r);
    std::uint8_t& known = known_[static_cast<std::size_t>(r % kSlots) * cols_ + c];
    if (slot.whole || known) return;
    if (++slot.asked > kWholeRowAfter) {
      fast::GradientRows(padded_.data(), rows_, cols_, r, r + 1, 0, cols_, kernels_.x.data(), kernels_.y.data(),
                         gx.data(), gy.data());
      slot.whole = true;
      return;
    }
    using Filter = IMAGE_FILTER<std::uint8_t, float>;
    gx[r][c] = Filter::CorrelateAt(input_.data(), r, c, rows_, cols_, kx_, kGradientReach, kGradientReach);
    gy[r][c] = Filter::CorrelateAt(input_.data(), r, c, rows_, cols_, ky_, kGradientReach, kGradientReach);
    known = 1;
  }
  // The gradients of the mirrored 5 x 5 window around (i, j), as CoherenceAt
  // reads them.
  void MakeWindow(int i, int j) {
    for (int dy = -kWindowReach; dy <= kWindowReach; ++dy)
      for (int dx = -kWindowReach; dx <= kWindowReach; ++dx)
        Make(ReflectIndex(i + dy, rows_), ReflectIndex(j + dx, cols_));
  }
  bool Whole(int r) { return Take(r).whole; }

 private:
  static constexpr int kSlots = 2 * kWindowReach + 1;
  // A whole row costs as much as some dozens of pixels made one at a time,
  // so a row is made whole once this many of its pixels were asked for.
  static constexpr int kWholeRowAfter = 128;
  struct Slot {
    int row = -1;
    int asked = 0;
    bool whole = false;
  };

  Slot& Take(int r) {
    Slot& slot = slots_[r % kSlots];
    if (slot.row == r) return slot;
    if (slot.row >= 0) gx[slot.row] = gy[slot.row] = nullptr;
    slot = Slot{r, 0, false};
    gx[r] = values_.Row(2 * (r % kSlots));
    gy[r] = values_.Row(2 * (r % kSlots) + 1);
    std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(r % kSlots) * cols_, cols_, 0);
    return slot;
  }

  const std::vector<const std::uint8_t*>& input_;
  const std::vector<const std::uint8_t*>& padded_;
  int rows_, cols_;
  const DerivativeKernels& kernels_;
  const float* kx_[kTaps];
  const float* ky_[kTaps];
  FloatPlane values_;
  std::vector<std::uint8_t> known_;
  Slot slots_[kSlots];

 public:
  std::vector<float*> gx, gy;  // indexed by the picture's row: the rows in slots
};

// LargestEnergyOfBand with the vector kernels, without making every gradient:
// the estimated gradients pick the pixels that may beat `largest`, and only
// those are made exactly, with their windows when they pass the exact test
// (at 12 megapixels about one pixel in seven thousand).
float LargestEnergyOfBandEstimated(const std::vector<const std::uint8_t*>& input,
                                   const std::vector<const std::uint8_t*>& padded, int rows, int cols, int first,
                                   int last, const DerivativeKernels& kernels, const GradientEstimate& estimate,
                                   float largest) {
  ExactGradients exact(input, padded, rows, cols, kernels);
  FlatPixels flat(input, rows, cols);
  std::vector<float> columnP(cols + 2 * kGradientReach), columnQ(cols + 2 * kGradientReach), ex(cols), ey(cols);
  for (int i = first; i < last; ++i) {
    fast::EstimateGradientRow(padded.data(), rows, cols, i, estimate.p.data(), estimate.q.data(), columnP.data(),
                              columnQ.data(), ex.data(), ey.data());
    // Once the row is made whole, its exact gradients choose.
    const auto next = [&](int from) {
      return exact.Whole(i) ? fast::NextAboveSquares(exact.gx[i], exact.gy[i], from, cols, largest)
                            : fast::NextPossiblyAbove(ex.data(), ey.data(), from, cols, largest, estimate.bound);
    };
    for (int j = next(0); j < cols; j = next(j + 1)) {
      exact.Make(i, j);
      const long double x = exact.gx[i][j], y = exact.gy[i][j];
      if (!(static_cast<float>(x * x + y * y) > largest) || flat.SeenBefore(i, j)) continue;
      exact.MakeWindow(i, j);
      const float energy =
          EdgeEnergyAt(exact.gx[i][j], exact.gy[i][j], CoherenceAt(exact.gx.data(), exact.gy.data(), i, j, rows, cols));
      if (energy > largest) largest = energy;
    }
  }
  return largest;
}

// The orientation, coherence and edge energy of some rows, reached through
// pointers indexed by the picture's row.
struct FieldRows {
  std::vector<float*> o, c, e;

  explicit FieldRows(int rows) : o(rows, nullptr), c(rows, nullptr), e(rows, nullptr) {}
};

// Those of the rows [first, last), in planes of last - first rows.
struct RowFields : FieldRows {
  FloatPlane orientation, coherence, energy;

  RowFields(int cols, int rows, int first, int last)
      : FieldRows(rows), orientation(FloatPlane::Unfilled(cols, last - first)),
        coherence(FloatPlane::Unfilled(cols, last - first)), energy(FloatPlane::Unfilled(cols, last - first)) {
    for (int i = first; i < last; ++i) {
      o[i] = orientation.Row(i - first);
      c[i] = coherence.Row(i - first);
      e[i] = energy.Row(i - first);
    }
  }
};

// The fields of one range of rows (RangeRows) for each worker, all in
// one block that lives through the smoothing. Freed, it leaves one hole that
// the detection's planes fill after; fields made for each range would leave
// blocks scattered over the heap, and the process would grow by them.
class WorkerFields {
 public:
  // Fields for ranges of at most `chunk` rows.
  WorkerFields(int cols, int rows, int workers, int chunk)
      : chunk_(chunk), block_(FloatPlane::Unfilled(cols, 3 * chunk * workers)), pointers_(workers, FieldRows(rows)) {}

  // The worker's fields, their rows [first, last) pointing into its part of
  // the block.
  const FieldRows& Cover(int worker, int first, int last) {
    FieldRows& fields = pointers_[worker];
    const int base = 3 * chunk_ * worker;
    for (int i = first; i < last; ++i) {
      fields.o[i] = block_.Row(base + i - first);
      fields.c[i] = block_.Row(base + chunk_ + i - first);
      fields.e[i] = block_.Row(base + 2 * chunk_ + i - first);
    }
    return fields;
  }

 private:
  int chunk_;
  FloatPlane block_;
  std::vector<FieldRows> pointers_;
};

void SmoothRange(const std::uint8_t* const* input, const std::uint8_t* const* padded, int rows, int cols, int first,
                int last, bool vectors, const FieldRows& fields, float energyScale, std::uint8_t* const* result) {
  const Columns columns = VectorColumns(cols, vectors);
  if (columns.last > columns.first) {
    fast::SmoothRows(padded, rows, first, last, columns.first, columns.last,
                     const_cast<const float* const*>(fields.o.data()), const_cast<const float* const*>(fields.c.data()),
                     const_cast<const float* const*>(fields.e.data()), energyScale, result);
  }
  std::array<float, (2 * kRadius + 1) * (2 * kRadius + 1)> kernel;
  float* kernelRows[2 * kRadius + 1];
  for (int a = 0; a <= 2 * kRadius; ++a) kernelRows[a] = kernel.data() + a * (2 * kRadius + 1);
  for (int i = first; i < last; ++i) {
    ForEachOtherColumn(cols, columns, [&](int j) {
      result[i][j] = SmoothPixel<std::uint8_t, std::uint8_t>(input, i, j, rows, cols, kRadius, fields.o[i][j],
                                                             fields.c[i][j], fields.e[i][j], energyScale, kernelRows);
    });
  }
}

// The mapped rows [first, last) with their ends mirrored by kPad
// (MirrorEnds), reached through pointers indexed by the picture's row.
struct PaddedRows {
  BytePlane plane;
  std::vector<const std::uint8_t*> rows;  // each at its row's element 0
};

PaddedRows PadRows(const std::uint8_t* const* mapped, int rows, int cols, int first, int last, int threads) {
  PaddedRows padded{BytePlane::Unfilled(cols + 2 * kPad, last - first), std::vector<const std::uint8_t*>(rows)};
  ForEachRowBand(last - first, threads, [&](int, int from, int to) {
    for (int r = first + from; r < first + to; ++r) {
      std::uint8_t* row = padded.plane.Row(r - first) + kPad;
      std::copy(mapped[r], mapped[r] + cols, row);
      MirrorEnds(row, cols, kPad);
      padded.rows[r] = row;
    }
  });
  return padded;
}

// The larger of `largest` and the largest edge energy of rows [first, last),
// in ranges of rows taken in turn by `bands` threads.
float LargestEnergyOverBands(const std::vector<const std::uint8_t*>& input,
                             const std::vector<const std::uint8_t*>& padded, int rows, int cols, int first, int last,
                             const DerivativeKernels& kernels, bool vectors, int bands, float largest) {
  const GradientEstimate estimate = MakeGradientEstimate(kernels.x.data(), kernels.y.data());
  const bool estimated = VectorColumns(cols, vectors).last > 0 &&
                         fast::GradientSumsFitExtended(kernels.x.data(), kernels.y.data()) &&
                         std::isfinite(estimate.bound);
  // Each range starts from the largest energy the ranges before it found, a
  // pixel's energy or `largest`: fewer pixels then need a look, and the
  // largest of all is the same.
  std::atomic<float> found{largest};
  const int chunk = RangeRows(last - first, cols, bands);
  std::vector<float> bandLargest((last - first + chunk - 1) / chunk, largest);
  ForEachRowChunk(last - first, bands, chunk, [&](int, int from, int to) {
    const float start = std::max(largest, found.load());
    const float band = estimated ? LargestEnergyOfBandEstimated(input, padded, rows, cols, first + from, first + to,
                                                                kernels, estimate, start)
                                 : LargestEnergyOfBand(input, padded, rows, cols, first + from, first + to, kernels,
                                                       vectors, start);
    bandLargest[from / chunk] = band;
    for (float seen = found.load(); band > seen && !found.compare_exchange_weak(seen, band);) {
    }
  });
  return *std::max_element(bandLargest.begin(), bandLargest.end());
}

void RequireSmoothable(int cols, int rows) {
  if (rows <= kGradientReach || cols <= kGradientReach) {
    throw Error("A plane of " + std::to_string(cols) + " x " + std::to_string(rows) +
                " pixels cannot be smoothed with radius " + std::to_string(kRadius));
  }
}

// Fills `fields` for the rows [first, last); returns 0.75 times their
// largest edge energy.
float ComputeFields(const std::vector<const std::uint8_t*>& padded, int rows, int cols, int first, int last, int bands,
                    bool vectors, RowFields& fields) {
  const DerivativeKernels kernels = MakeDerivativeKernels();
  // Ranges taken in turn by whichever thread is free, so that a core that
  // gets less time from the machine does not hold the others up; each range
  // makes the 4 gradient rows around it again (see RangeRows).
  const int chunk = RangeRows(last - first, cols, bands);
  std::vector<float> largest((last - first + chunk - 1) / chunk, kNoEnergyYet);
  ForEachRowChunk(last - first, bands, chunk, [&](int, int from, int to) {
    largest[from / chunk] = AnalyseBand(padded, padded, rows, cols, first + from, first + to, kernels, vectors,
                                        fields.o, fields.c, fields.e);
  });
  return EnergyScale(*std::max_element(largest.begin(), largest.end()));
}

// The rows of `mapped` as pointers indexed by row, each with its ends
// mirrored by kPad (MirrorRowEnds).
PaddedRows PadPlane(const BytePlane& mapped, int threads) {
  const int rows = mapped.Height(), cols = mapped.Width();
  const std::vector<const std::uint8_t*> input = RowPointers(mapped);
  return PadRows(input.data(), rows, cols, 0, rows, threads);
}

}  // namespace

void MirrorRowEnds(std::uint8_t* row, int cols) {
  static_assert(kSmoothingPad == kPad);
  MirrorEnds(row, cols, kPad);
}

StructureFields FastStructureFields(const BytePlane& mapped, const AnalysisOptions& how) {
  RequireSmoothable(mapped.Width(), mapped.Height());
  const int bands = ThreadCount(how.threads);
  const int rows = mapped.Height(), cols = mapped.Width();
  const PaddedRows padded = PadPlane(mapped, bands);
  RowFields fields(cols, rows, 0, rows);
  const float scale = ComputeFields(padded.rows, rows, cols, 0, rows, bands, UsesAvx512(how.engine), fields);
  return {std::move(fields.orientation), std::move(fields.coherence), std::move(fields.energy), scale};
}

float LargestEdgeEnergy(const std::uint8_t* const* mapped, int rows, int cols, RowRange band, float largest,
                        const AnalysisOptions& how) {
  RequireSmoothable(cols, rows);
  const std::vector<const std::uint8_t*> padded(mapped, mapped + rows);
  return LargestEnergyOverBands(padded, padded, rows, cols, band.first, band.last, MakeDerivativeKernels(),
                                UsesAvx512(how.engine), ThreadCount(how.threads), largest);
}

// Each range of rows is smoothed as soon as its orientation, coherence and
// energy are made: those live for one range per thread, never for all the
// rows. Ranges are taken in turn by whichever thread is free: the share of
// pixels that need the exact kernels varies over a picture.
void SmoothRatios(const std::uint8_t* const* mapped, int rows, int cols, RowRange band, float energyScale,
                  const AnalysisOptions& how, std::uint8_t* const* out) {
  RequireSmoothable(cols, rows);
  const bool vectors = UsesAvx512(how.engine);
  const int bands = ThreadCount(how.threads);
  const DerivativeKernels kernels = MakeDerivativeKernels();
  const std::vector<const std::uint8_t*> padded(mapped, mapped + rows);
  const int first = band.first, last = band.last;
  const int chunk = RangeRows(last - first, cols, bands);
  WorkerFields pool(cols, rows, std::min(bands, (last - first + chunk - 1) / chunk), chunk);
  ForEachRowChunk(last - first, bands, chunk, [&](int worker, int from, int to) {
    const FieldRows& fields = pool.Cover(worker, first + from, first + to);
    AnalyseBand(padded, padded, rows, cols, first + from, first + to, kernels, vectors, fields.o, fields.c, fields.e);
    SmoothRange(padded.data(), padded.data(), rows, cols, first + from, first + to, vectors, fields, energyScale, out);
  });
}

BytePlane FastSmoothMappedRatios(const BytePlane& mapped, const AnalysisOptions& how) {
  RequireSmoothable(mapped.Width(), mapped.Height());
  const int rows = mapped.Height(), cols = mapped.Width();
  const PaddedRows padded = PadPlane(mapped, ThreadCount(how.threads));
  const RowRange all{0, rows};
  const float scale = EnergyScale(LargestEdgeEnergy(padded.rows.data(), rows, cols, all, kNoEnergyYet, how));
  BytePlane result = BytePlane::Unfilled(cols, rows);  // every pixel smoothed
  SmoothRatios(padded.rows.data(), rows, cols, all, scale, how, RowPointers(result).data());
  return result;
}

}  // namespace sd
