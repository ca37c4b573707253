#include "ratio/fast_colour.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "core/analysis_options.h"
#include "core/parallel_rows.h"
#include "core/row_pointers.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour_kernels.h"
#include "ratio/fast_smooth_kernels.h"

namespace sd {
namespace {

// Without the vector kernels. The hue in double precision is within 2^-44 of
// the extended one (atan2 within an ulp, its arguments within 2^-53, the
// scaling a few roundings). Where that margin could change the float or the
// integer part, the extended-precision hue decides (one pixel in millions;
// atan2 in double is 4x faster than in extended precision). Stores the
// truncated hue and counts the histogram's ratio.
void RatioRowScalar(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, int width,
                    std::uint8_t* wholeHue, RatioHistogram& histogram) {
  for (int x = 0; x < width; ++x) {
    const PixelHue pixel = ColourComponents(red[x], green[x], blue[x]);
    constexpr double kPi = std::numbers::pi;
    const double angle = std::atan2(static_cast<double>(pixel.v2), static_cast<double>(pixel.v1) + 0.00001);
    const double hue = (angle + kPi) * 255 * (1 / (2 * kPi));
    constexpr double kMargin = 0x1p-40;
    float hueFloat = static_cast<float>(hue);
    int hueWhole = static_cast<int>(hue);
    if (static_cast<float>(hue - kMargin) != static_cast<float>(hue + kMargin) ||
        std::trunc(hue - kMargin) != std::trunc(hue + kMargin)) {
      const long double exact = HueOf(pixel.v1, pixel.v2);
      hueFloat = static_cast<float>(exact);
      hueWhole = static_cast<int>(exact);
    }
    wholeHue[x] = static_cast<std::uint8_t>(hueWhole);
    // A float over I + 1 (at most 26 bits): the double quotient rounds to
    // the same float as the extended one, and + 0.5 is exact in double for
    // the ratios that can round up.
    const float ratio = static_cast<float>(hueFloat / (static_cast<double>(pixel.intensity) + 1));
    const long long bin = static_cast<long long>(static_cast<double>(ratio) + 0.5);
    ++histogram[bin < 0 ? 0 : bin > 255 ? 255 : bin];
  }
}

// MapRatio in double precision, checked: the value 255 exp(-d^2 / 25) is
// within 2^-40 of the extended one for the arguments that matter (exp of
// 0..-5.6 where the result is at least 1); near a whole number the extended
// computation decides.
std::uint8_t FastMapRatio(float ratio, float threshold) {
  if (ratio > threshold) return 255;
  const double d = static_cast<double>(ratio) - threshold;  // exact
  const double value = 255 * std::exp(-(d * d) / 25.0);
  const double margin = value * 0x1p-40;
  if (std::trunc(value - margin) != std::trunc(value + margin)) return MapRatio(ratio, threshold);
  return static_cast<std::uint8_t>(static_cast<long long>(value));
}

// The mapping's ratio depends only on the truncated hue h and the channel
// sum s (which decides I): TruncatedHueRatio of every pair, at h * kSums + s.
constexpr int kSums = 3 * 255 + 1;
constexpr int kPairs = 256 * kSums;

const std::vector<float>& MappingRatios() {
  static const std::vector<float> ratios = [] {
    std::vector<float> table(kPairs);
    for (int sum = 0; sum < kSums; ++sum) {
      // I + 1 (at most 26 bits) is exact in double, and a whole number of 8
      // bits over it rounds to the same float from double as from extended.
      const double divisor = static_cast<double>(ColourComponents(static_cast<float>(sum), 0, 0).intensity) + 1;
      for (int hue = 0; hue < 256; ++hue) table[hue * kSums + sum] = static_cast<float>(hue / divisor);
    }
    return table;
  }();
  return ratios;
}

// Rows a worker takes at a time in the passes below.
constexpr int kColourChunk = 64;

// Levels of the truncated hues in out[0..width) by the row's channel sums,
// through `levels` (MappingLevels with 3 bytes more).
void LevelsOfRow(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, int width,
                 const std::uint8_t* levels, std::uint8_t* out) {
  if (fast::HaveVectorKernels()) {  // 16 look-ups at a time: the stage 1.05x faster
    fast::LevelRow(red, green, blue, width, levels, out);
  } else {
    for (int x = 0; x < width; ++x) out[x] = levels[out[x] * kSums + red[x] + green[x] + blue[x]];
  }
}

// The channels of one row of a picture into red, green and blue[0..width):
// `row` holds width pixels of 3 bytes (blue, green, red) when `lookUp` is
// null, else palette indices into lookUp (blue | green << 8 | red << 16).
void SplitRow(const std::uint8_t* row, const std::uint32_t* lookUp, int width, std::uint8_t* red,
              std::uint8_t* green, std::uint8_t* blue) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t colour = lookUp ? lookUp[row[x]] : row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    blue[x] = static_cast<std::uint8_t>(colour);
    green[x] = static_cast<std::uint8_t>(colour >> 8);
    red[x] = static_cast<std::uint8_t>(colour >> 16);
  }
}

// The truncated hues of one row of a picture (read as SplitRow reads it)
// into wholeHue, its ratios counted in `histogram`, its channels left in red,
// green and blue.
void HuesOfRow(const std::uint8_t* row, const std::uint32_t* lookUp, int width, std::uint8_t* red,
               std::uint8_t* green, std::uint8_t* blue, std::uint8_t* wholeHue, RatioHistogram& histogram) {
  if (fast::HaveVectorKernels()) {
    fast::RatioRowFromPicture(row, lookUp, width, red, green, blue, wholeHue, histogram);
  } else {
    SplitRow(row, lookUp, width, red, green, blue);
    RatioRowScalar(red, green, blue, width, wholeHue, histogram);
  }
}

// The rows of a picture made so far by a producer on another thread, for
// the workers that count them: a worker waits for the rows it takes.
class RowsMade {
 public:
  void Publish(int rows) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      made_ = rows;
    }
    changed_.notify_all();
  }
  void Fail() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }
  // Waits until the rows below `last` are made; false when the producer
  // failed.
  bool Await(int last) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || made_ >= last; });
    return !failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int made_ = 0;
  bool failed_ = false;
};

// The truncated hue of every pixel, then its level looked up by its channel
// sum: the mapping's ratio waits for the threshold in the output bytes
// instead of a float plane (the stage 1.4x faster: no float plane to fill, no
// exp per pixel).
// fillRow(worker, y, wholeHue, histogram) stores the truncated hues of row y
// and counts the histogram's ratios; levelRow(worker, y, levels, out) turns
// them into levels (LevelsOfRow). `worker` is the thread's index.
// The pixels that `valid` marks invalid are counted with every other and
// their histogram, invalid() once every row is filled, taken out after: the
// rows stay free of tests, and a plain picture pays nothing.
// The levels go to mapped[y][0..width) for each row y. With `made`, the rows
// are counted as a producer makes them; when it fails, nothing more is done
// (the producer's caller tells why).
template <typename Invalid, typename FillRow, typename LevelRow>
void MapAfterHistogram(int width, int height, int threads, const ValidityPlane& valid, Invalid invalid,
                       FillRow fillRow, LevelRow levelRow, std::uint8_t* const* mapped, RowsMade* made = nullptr) {
  const int bands = ThreadCount(threads);
  std::vector<RatioHistogram> histograms(bands, RatioHistogram{});
  std::atomic<bool> failed{false};
  // Ranges taken in turn, each worker counting into its own histogram; one
  // worker fewer beside a producer, which keeps its core (2 cores, 12
  // megapixels: the whole run 17 ms faster than with both workers, which
  // slowed the decoding by a third).
  const int workers = made ? std::max(1, bands - 1) : bands;
  ForEachRowChunk(height, workers, kColourChunk, [&](int worker, int first, int last) {
    if (made && !made->Await(last)) {
      failed = true;
      return;
    }
    for (int y = first; y < last; ++y) fillRow(worker, y, mapped[y], histograms[worker]);
  });
  if (failed) return;
  RatioHistogram histogram{};
  for (const RatioHistogram& part : histograms)
    for (int i = 0; i < 256; ++i) histogram[i] += part[i];
  const RatioHistogram left = invalid();
  for (int i = 0; i < 256; ++i) histogram[i] -= left[i];
  std::vector<std::uint8_t> levels = MappingLevels(RatioThreshold(histogram, CountValid(valid, width, height)));
  levels.resize(kPairs + 3);  // the vector look-up reads 4 bytes
  ForEachRowChunk(height, bands, kColourChunk, [&](int worker, int first, int last) {
    for (int y = first; y < last; ++y) levelRow(worker, y, levels.data(), mapped[y]);
  });
}

// A picture's palette as RatioRowFromPicture reads it: blue | green << 8 |
// red << 16.
std::array<std::uint32_t, 256> PackedPalette(const Bitmap& picture) {
  std::array<std::uint32_t, 256> packed;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = picture.Palette().entries[i];
    packed[i] = entry.blue | entry.green << 8 | static_cast<std::uint32_t>(entry.red) << 16;
  }
  return packed;
}

// The rows of a picture through the mapping with no colour planes of the
// whole picture: each worker splits a row at a time into its scratch rows,
// or the vector kernels read the row's pixels themselves.
class PictureRows {
 public:
  PictureRows(const Bitmap& picture, int workers)
      : picture_(picture), palette_(PackedPalette(picture)),
        lookUp_(picture.Format() == PixelFormat::Indexed8 ? palette_.data() : nullptr),
        vectors_(fast::HaveVectorKernels()), scratch_(workers) {
    for (Scratch& rows : scratch_) {
      rows.red.resize(picture.Width());
      rows.green.resize(picture.Width());
      rows.blue.resize(picture.Width());
    }
  }

  // fillRow of MapAfterHistogram.
  void FillRow(int worker, int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
    Scratch& rows = scratch_[worker];
    HuesOfRow(picture_.Row(y), lookUp_, picture_.Width(), rows.red.data(), rows.green.data(), rows.blue.data(),
              wholeHue, histogram);
  }
  // levelRow of MapAfterHistogram.
  void LevelRow(int worker, int y, const std::uint8_t* levels, std::uint8_t* out) {
    if (vectors_) return fast::LevelRowFromPicture(picture_.Row(y), lookUp_, picture_.Width(), levels, out);
    const Scratch& rows = Split(worker, y);
    LevelsOfRow(rows.red.data(), rows.green.data(), rows.blue.data(), picture_.Width(), levels, out);
  }
  // The histogram of the ratios of the pixels `valid` marks invalid.
  RatioHistogram InvalidHistogram(const ValidityPlane& valid) {
    RatioHistogram histogram{};
    if (valid.Empty()) return histogram;
    for (int y = 0; y < picture_.Height(); ++y) {
      const Scratch& rows = Split(0, y);
      for (int x = 0; x < picture_.Width(); ++x)
        if (valid[y][x] == 0) ++histogram[RatioBin(TransformColour(rows.red[x], rows.green[x], rows.blue[x]))];
    }
    return histogram;
  }

 private:
  struct Scratch {
    std::vector<std::uint8_t> red, green, blue;
  };
  // Row y split into the worker's scratch rows.
  Scratch& Split(int worker, int y) {
    Scratch& rows = scratch_[worker];
    SplitRow(picture_.Row(y), lookUp_, picture_.Width(), rows.red.data(), rows.green.data(), rows.blue.data());
    return rows;
  }

  const Bitmap& picture_;
  std::array<std::uint32_t, 256> palette_;
  const std::uint32_t* lookUp_;  // null for a 24-bit picture
  bool vectors_;
  std::vector<Scratch> scratch_;
};

}  // namespace

std::vector<std::uint8_t> MappingLevels(float threshold) {
  const std::vector<float>& ratios = MappingRatios();
  std::vector<std::uint8_t> levels(kPairs);
  if (fast::HaveVectorKernels()) {
    fast::MapRatioRow(ratios.data(), kPairs, threshold, levels.data());
  } else {
    for (int i = 0; i < kPairs; ++i) levels[i] = FastMapRatio(ratios[i], threshold);
  }
  return levels;
}

BytePlane FastMappedRatios(const ColourPlanes& colour, int threads, const ValidityPlane& valid) {
  const bool vectors = fast::HaveVectorKernels();
  const int width = colour.red.Width();
  // Every element is written.
  BytePlane mapped = BytePlane::Unfilled(width, colour.red.Height());
  MapAfterHistogram(
      width, colour.red.Height(), threads, valid, [&] { return HistogramOfRatios(colour, valid, false); },
      [&](int, int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
        if (vectors) {
          fast::RatioRowFromPlanes(colour.red.Row(y), colour.green.Row(y), colour.blue.Row(y), width, wholeHue,
                                   histogram);
        } else {
          RatioRowScalar(colour.red.Row(y), colour.green.Row(y), colour.blue.Row(y), width, wholeHue, histogram);
        }
      },
      [&](int, int y, const std::uint8_t* levels, std::uint8_t* out) {
        LevelsOfRow(colour.red.Row(y), colour.green.Row(y), colour.blue.Row(y), width, levels, out);
      },
      RowPointers(mapped).data());
  return mapped;
}

void FastMappedRatiosOfPictureInto(const Bitmap& picture, int threads, const ValidityPlane& valid,
                                   std::uint8_t* const* out) {
  PictureRows rows(picture, ThreadCount(threads));
  MapAfterHistogram(
      picture.Width(), picture.Height(), threads, valid, [&] { return rows.InvalidHistogram(valid); },
      [&](int worker, int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
        rows.FillRow(worker, y, wholeHue, histogram);
      },
      [&](int worker, int y, const std::uint8_t* levels, std::uint8_t* row) { rows.LevelRow(worker, y, levels, row); },
      out);
}

void FastMappedRatiosWhileMaking(const Bitmap& picture, const std::function<void(int, int)>& makeRows, int threads,
                                 std::uint8_t* const* out) {
  PictureRows rows(picture, ThreadCount(threads));
  RowsMade made;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    try {
      for (int first = 0; first < picture.Height() && !stop; first += kColourChunk) {
        const int last = std::min(picture.Height(), first + kColourChunk);
        makeRows(first, last);
        made.Publish(last);
      }
    } catch (...) {
      failure = std::current_exception();
      made.Fail();
    }
  });
  try {
    MapAfterHistogram(
        picture.Width(), picture.Height(), threads, ValidityPlane{}, [] { return RatioHistogram{}; },
        [&](int worker, int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
          rows.FillRow(worker, y, wholeHue, histogram);
        },
        [&](int worker, int y, const std::uint8_t* levels, std::uint8_t* row) {
          rows.LevelRow(worker, y, levels, row);
        },
        out, &made);
  } catch (...) {
    stop = true;  // the producer stops at its next rows
    producer.join();
    throw;
  }
  producer.join();
  if (failure) std::rethrow_exception(failure);
}

BytePlane FastMappedRatiosOfPicture(const Bitmap& picture, int threads, const ValidityPlane& valid) {
  // Every element is written.
  BytePlane mapped = BytePlane::Unfilled(picture.Width(), picture.Height());
  FastMappedRatiosOfPictureInto(picture, threads, valid, RowPointers(mapped).data());
  return mapped;
}

SplitAndMapped FastSplitAndMappedRatios(const Bitmap& picture, int threads, const ValidityPlane& valid) {
  if (!fast::HaveVectorKernels()) {
    SplitAndMapped result{SplitColour(picture), {}};
    result.mapped = FastMappedRatios(result.colour, threads, valid);
    return result;
  }
  const int width = picture.Width();
  const int height = picture.Height();
  const std::array<std::uint32_t, 256> palette = PackedPalette(picture);
  const std::uint32_t* lookUp = picture.Format() == PixelFormat::Indexed8 ? palette.data() : nullptr;
  // Every row is written whole.
  SplitAndMapped result{
      {BytePlane::Unfilled(width, height), BytePlane::Unfilled(width, height), BytePlane::Unfilled(width, height)},
      {}};
  ColourPlanes& colour = result.colour;
  result.mapped = BytePlane::Unfilled(width, height);  // every element written
  MapAfterHistogram(
      width, height, threads, valid, [&] { return HistogramOfRatios(colour, valid, false); },
      [&](int, int y, std::uint8_t* wholeHue, RatioHistogram& histogram) {
        fast::RatioRowFromPicture(picture.Row(y), lookUp, width, colour.red.Row(y), colour.green.Row(y),
                                  colour.blue.Row(y), wholeHue, histogram);
      },
      [&](int, int y, const std::uint8_t* levels, std::uint8_t* out) {
        LevelsOfRow(colour.red.Row(y), colour.green.Row(y), colour.blue.Row(y), width, levels, out);
      },
      RowPointers(result.mapped).data());
  return result;
}

RowRatios::RowRatios(int width) : width_(width), red_(width), green_(width), blue_(width), hue_(width) {}

void RowRatios::Count(const std::uint8_t* bgr, RatioHistogram& histogram) { HuesOf(bgr, hue_.data(), histogram); }

void RowRatios::HuesOf(const std::uint8_t* bgr, std::uint8_t* wholeHue, RatioHistogram& histogram) {
  HuesOfRow(bgr, nullptr, width_, red_.data(), green_.data(), blue_.data(), wholeHue, histogram);
}

void RowRatios::SetThreshold(float threshold) {
  levels_ = MappingLevels(threshold);
  levels_.resize(kPairs + 3);  // the vector look-up reads 4 bytes
}

void RowRatios::Map(const std::uint8_t* bgr, std::uint8_t* out) {
  RatioHistogram uncounted{};
  HuesOf(bgr, out, uncounted);
  LevelsOfRow(red_.data(), green_.data(), blue_.data(), width_, levels_.data(), out);
}

}  // namespace sd
