#include "compensate/compensate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compensate/linear_correction.h"
#include "compensate/nearest_target.h"
#include "concomp/labelled_runs.h"
#include "picture/error.h"
#include "ratio/analysis_options.h"
#include "ratio/parallel_rows.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

constexpr std::uint8_t kDetailShadow = 255;
constexpr std::uint8_t kDetailRing = 128;
constexpr std::uint8_t kDetailBackground = 0;

bool IsShadow(std::uint8_t mark) { return mark == kCandidate || mark == kReaccepted; }
bool IsLit(std::uint8_t mark) { return mark == kNotCandidate || mark == kRejected; }

void RequireCompensableInputs(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  if (original.Empty()) throw Error("Shadow Compensate needs a loaded picture.");
  if (original.Format() != PixelFormat::Bgr24) throw Error("Shadow Compensate needs a colour picture.");
  if (marks.Width() != original.Width() || marks.Height() != original.Height()) {
    throw Error("Shadow Compensate needs the shadows of this picture: run Shadow Detect first.");
  }
  CheckCompensationOptions(options);
}

// 1 where `marks` says `is`, else 0.
template <typename Predicate>
BytePlane Select(const BytePlane& marks, Predicate is, int threads) {
  BytePlane selected = BytePlane::Unfilled(marks.Width(), marks.Height());
  ForEachRowBand(marks.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = marks.Row(y);
      std::uint8_t* out = selected.Row(y);
      for (int x = 0; x < marks.Width(); ++x) out[x] = is(in[x]);
    }
  });
  return selected;
}

// Where every pixel lies with respect to the shadows.
struct Geometry {
  const BytePlane& marks;
  const BytePlane& shadow;  // 1 at shadow pixels
  const IntPlane& labels;   // the region of every shadow pixel
  const NearestTargets& nearestShadow;
  const NearestTargets* nearestLit;  // null without a transition
  int transition;
  int ringFirst;  // distances of the measured ring
  int ringLast;

  // True for a shadow pixel within the transition of a lit pixel.
  bool InsideTransition(int x, int y) const { return nearestLit && nearestLit->Distance(x, y) <= transition; }
  // The region of the shadow pixel nearest to (x, y), within the search's cap.
  std::int32_t NearestRegion(int x, int y) const {
    return labels[y + nearestShadow.RowOffset(x, y)][x + nearestShadow.ColumnOffset(x, y)];
  }
};

// Per region, indexed by label: its pixels that are corrected in full, and
// its measured ring.
struct RegionSums {
  std::vector<ChannelSums> interior;
  std::vector<ChannelSums> ring;

  explicit RegionSums(int regionCount) : interior(regionCount + 1), ring(regionCount + 1) {}
  void Add(const RegionSums& other) {
    for (std::size_t r = 1; r < interior.size(); ++r) {
      interior[r].Add(other.interior[r]);
      ring[r].Add(other.ring[r]);
    }
  }
};

RegionSums Measure(const Bitmap& original, const Geometry& geometry, int regionCount, int threads) {
  const int width = original.Width();
  const int height = original.Height();
  const int bands = std::max(1, std::min(threads, height));
  std::vector<RegionSums> perBand(bands, RegionSums(regionCount));
  ForEachRowBand(height, bands, [&](int band, int first, int last) {
    RegionSums& sums = perBand[band];
    for (int y = first; y < last; ++y) {
      const std::uint8_t* bgr = original.Row(y);
      const std::uint8_t* marks = geometry.marks.Row(y);
      const std::int32_t* labels = geometry.labels.Row(y);
      for (int x = 0; x < width; ++x) {
        if (IsShadow(marks[x])) {
          if (!geometry.InsideTransition(x, y)) sums.interior[labels[x]].Add(bgr + 3 * x);
        } else if (IsLit(marks[x])) {
          const int d = geometry.nearestShadow.Distance(x, y);
          if (d >= geometry.ringFirst && d <= geometry.ringLast) {
            sums.ring[geometry.NearestRegion(x, y)].Add(bgr + 3 * x);
          }
        }
      }
    }
  });
  // Whole-number sums: the same totals whatever the bands.
  for (int band = 1; band < bands; ++band) perBand[0].Add(perBand[band]);
  return std::move(perBand[0]);
}

// The lit pixels of `box` widened by `margin` on every side, within the
// picture (the whole picture for a margin that reaches its borders).
ChannelSums LitPixelsAround(const Bitmap& original, const BytePlane& marks, const Region& box, int margin) {
  ChannelSums sums;
  const int x0 = std::max(0, box.minX - margin), x1 = std::min(original.Width() - 1, box.maxX + margin);
  const int y0 = std::max(0, box.minY - margin), y1 = std::min(original.Height() - 1, box.maxY + margin);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (IsLit(marks[y][x])) sums.Add(original.Row(y) + 3 * x);
    }
  }
  return sums;
}

// A region's correction, with the brightness (the sum of the three channel
// means) of its shadow and of its surround, between which the transition
// places a pixel.
struct RegionCorrection {
  LinearCorrection map;
  double darkLevel = 0;
  double litLevel = 0;

  // How far `bgr` is into the shadow, from its brightness: 0 at the
  // surround's level or above, 1 at the shadow's level or below; `unordered`
  // when the shadow is not darker than its surround.
  double ShadowFraction(const std::uint8_t* bgr, double unordered) const {
    if (litLevel <= darkLevel) return unordered;
    const double brightness = bgr[0] + bgr[1] + bgr[2];
    return std::clamp((litLevel - brightness) / (litLevel - darkLevel), 0.0, 1.0);
  }
};

double Brightness(const ChannelSums& sums) {
  return static_cast<double>(sums.sum[0] + sums.sum[1] + sums.sum[2]) / static_cast<double>(sums.count);
}

std::vector<RegionCorrection> RegionCorrections(const Bitmap& original, const BytePlane& marks,
                                                const LabelledRuns& regions, const RegionSums& sums,
                                                const CompensationOptions& options) {
  std::vector<RegionCorrection> corrections(regions.Count() + 1);
  const Region wholePicture{0, 0, original.Width() - 1, original.Height() - 1};
  bool measuredEveryLitPixel = false;
  ChannelSums everyLitPixel;
  for (int r = 1; r <= regions.Count(); ++r) {
    ChannelSums surround = sums.ring[r];
    if (surround.count < options.minRingPixels) {
      surround = LitPixelsAround(original, marks, regions.boxes[r], options.farRingWidth);
      if (surround.count < options.minRingPixels) {
        if (!measuredEveryLitPixel) everyLitPixel = LitPixelsAround(original, marks, wholePicture, 0);
        measuredEveryLitPixel = true;
        surround = everyLitPixel;
      }
    }
    if (surround.count == 0) continue;  // nothing lit to match: the region stays as it is
    ChannelSums shadow = sums.interior[r];
    if (shadow.count == 0) {  // all of it within the transition: measured whole
      for (const Run& run : regions.RunsOf(r)) {
        for (int x = run.first; x <= run.last; ++x) shadow.Add(original.Row(run.y) + 3 * x);
      }
    }
    corrections[r] = {MatchMeanAndSpread(shadow, surround, options.maxGain), Brightness(shadow), Brightness(surround)};
  }
  return corrections;
}

void Correct(const std::uint8_t* in, const LinearCorrection& correction, double weight, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    const double corrected = correction.gain[c] * in[c] + correction.offset[c];
    const double value = std::clamp(in[c] + weight * (corrected - in[c]), 0.0, 255.0);
    out[c] = static_cast<std::uint8_t>(value + 0.5);
  }
}

bool OnRegionEdge(const BytePlane& shadow, int x, int y) {
  return (x > 0 && !shadow[y][x - 1]) || (x + 1 < shadow.Width() && !shadow[y][x + 1]) ||
         (y > 0 && !shadow[y - 1][x]) || (y + 1 < shadow.Height() && !shadow[y + 1][x]);
}

void Paint(const Bitmap& original, const Geometry& geometry, const std::vector<RegionCorrection>& corrections,
           int ringReach, int threads, CompensationResult& result) {
  const int width = original.Width();
  ForEachRowBand(original.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = original.Row(y);
      const std::uint8_t* marks = geometry.marks.Row(y);
      const std::int32_t* labels = geometry.labels.Row(y);
      std::uint8_t* out = result.compensated.Row(y);
      std::uint8_t* edges = result.edges.Row(y);
      std::uint8_t* detail = result.detail.Row(y);
      std::memcpy(out, in, result.compensated.RowBytes());
      std::memset(edges, 255, width);
      std::memset(detail, kDetailBackground, width);
      for (int x = 0; x < width; ++x) {
        if (IsShadow(marks[x])) {
          const RegionCorrection& region = corrections[labels[x]];
          const double weight = geometry.InsideTransition(x, y) ? region.ShadowFraction(in + 3 * x, 1.0) : 1.0;
          Correct(in + 3 * x, region.map, weight, out + 3 * x);
          if (OnRegionEdge(geometry.shadow, x, y)) edges[x] = 0;
          detail[x] = kDetailShadow;
        } else if (IsLit(marks[x])) {
          const int d = geometry.nearestShadow.Distance(x, y);
          if (d <= ringReach) detail[x] = kDetailRing;
          if (d <= geometry.transition) {
            const RegionCorrection& region = corrections[geometry.NearestRegion(x, y)];
            Correct(in + 3 * x, region.map, region.ShadowFraction(in + 3 * x, 0.0), out + 3 * x);
          }
        }
      }
    }
  });
}

}  // namespace

CompensationResult Compensate(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  RequireCompensableInputs(original, marks, options);
  const int threads = ThreadCount(options.threads);
  const int width = original.Width();
  const int height = original.Height();

  const BytePlane shadow = Select(marks, IsShadow, threads);
  const LabelledRuns regions = LabelRuns(shadow, 1, 1, threads);
  IntPlane labels = IntPlane::Unfilled(width, height);  // read at shadow pixels only
  for (int r = 1; r <= regions.Count(); ++r) {
    for (const Run& run : regions.RunsOf(r)) std::fill(labels[run.y] + run.first, labels[run.y] + run.last + 1, r);
  }

  const int ringReach = options.ringGap + options.ringWidth;
  const NearestTargets nearestShadow = FindNearestTargets(shadow, std::max(ringReach, options.transition), threads);
  NearestTargets nearestLit;
  if (options.transition > 0) {
    nearestLit = FindNearestTargets(Select(marks, IsLit, threads), options.transition, threads);
  }
  const Geometry geometry{marks,
                          shadow,
                          labels,
                          nearestShadow,
                          options.transition > 0 ? &nearestLit : nullptr,
                          options.transition,
                          options.ringGap + 1,
                          ringReach};

  const RegionSums sums = Measure(original, geometry, regions.Count(), threads);
  const std::vector<RegionCorrection> corrections = RegionCorrections(original, marks, regions, sums, options);

  CompensationResult result{Bitmap::Unfilled(width, height, PixelFormat::Bgr24),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8)};
  Paint(original, geometry, corrections, ringReach, threads, result);
  return result;
}

}  // namespace sd
