/*
 * Compensates the shadow regions of a picture and draws their edge and detail pictures. After the
 * checks, Compensate hands the work to FastCompensate unless the straightforward engine is chosen.
 * That engine labels the regions, searches the nearest shadow and lit pixels, sums colours per
 * region in Measure, derives one correction per region from the sums and applies it in Paint.
 * Measure and Paint share one Geometry, which mostly holds references, so the planes and searches
 * behind it must outlive both passes.
 */
#include "compensate/compensate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compensate/fast_compensate.h"
#include "compensate/nearest_target.h"
#include "compensate/region_correction.h"
#include "concomp/labelled_runs.h"
#include "core/analysis_options.h"
#include "core/error.h"
#include "core/parallel_rows.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// Both engines index the marks with the picture's coordinates and step through it by three bytes a
// pixel, so size and format must be settled before either starts.
void RequireCompensableInputs(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  if (original.Empty()) throw Error("Shadow Compensate needs a loaded picture.");
  if (original.Format() != PixelFormat::Bgr24) throw Error("Shadow Compensate needs a colour picture.");
  if (marks.Width() != original.Width() || marks.Height() != original.Height()) {
    throw Error("Shadow Compensate needs the shadows of this picture: run Shadow Detect first.");
  }
  CheckCompensationOptions(options);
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
    // The offsets lead from (x, y) to a shadow pixel, the only kind where labels are filled:
    // offsets of -2 rows and +1 column at x = 10, y = 20 read labels[18][11]. Callers test the
    // distance first, to stay within the cap.
    return labels[y + nearestShadow.RowOffset(x, y)][x + nearestShadow.ColumnOffset(x, y)];
  }
};

RegionSums Measure(const Bitmap& original, const Geometry& geometry, int regionCount, int threads) {
  const int width = original.Width();
  const int height = original.Height();
  // Each band adds to its own sums, so the threads need no lock. Eight threads on three rows give
  // three bands; there is at least one, because perBand[0] is the result.
  const int bands = std::max(1, std::min(threads, height));
  std::vector<RegionSums> perBand(bands, RegionSums(regionCount));
  ForEachRowBand(height, bands, [&](int band, int first, int last) {
    RegionSums& sums = perBand[band];
    for (int y = first; y < last; ++y) {
      const std::uint8_t* bgr = original.Row(y);
      const std::uint8_t* marks = geometry.marks.Row(y);
      const std::int32_t* labels = geometry.labels.Row(y);
      for (int x = 0; x < width; ++x) {
        if (IsShadowMark(marks[x])) {
          // Pixels of the soft edge are partly lit and would falsify the shadow's mean and spread.
          // A region lying wholly within the transition therefore ends with an empty interior sum.
          if (!geometry.InsideTransition(x, y)) sums.interior[labels[x]].Add(bgr + 3 * x);
        } else if (IsLitMark(marks[x])) {
          const int d = geometry.nearestShadow.Distance(x, y);
          // With a gap of 2 and a width of 6 this takes distances 3 to 8. The upper bound also
          // keeps NearestRegion within the search's cap.
          if (d >= geometry.ringFirst && d <= geometry.ringLast) {
            sums.ring[geometry.NearestRegion(x, y)].Add(bgr + 3 * x);
          }
        }
      }
    }
  });
  // Whole-number sums: the same totals whatever the bands.
  for (int band = 1; band < bands; ++band) perBand[0].Add(perBand[band]);
  // An element of a vector is not moved implicitly on return, so without std::move the sums would
  // be copied.
  return std::move(perBand[0]);
}

// Each bounds test comes before its read, and a missing neighbour does not count: a shadow cut off
// by the picture's border has no edge there. Diagonal neighbours are ignored.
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
      // The row is copied first so that pixels no branch below corrects keep their values.
      // Corrections read from the input row, never from pixels already painted.
      std::memcpy(out, in, result.compensated.RowBytes());
      std::memset(edges, 255, width);
      std::memset(detail, kDetailBackground, width);
      for (int x = 0; x < width; ++x) {
        if (IsShadowMark(marks[x])) {
          const RegionCorrection& region = corrections[labels[x]];
          const double weight = geometry.InsideTransition(x, y) ? region.ShadowFraction(in + 3 * x, 1.0) : 1.0;
          Correct(in + 3 * x, region.map, weight, out + 3 * x);
          if (OnRegionEdge(geometry.shadow, x, y)) edges[x] = 0;
          detail[x] = kDetailShadow;
        } else if (IsLitMark(marks[x])) {
          const int d = geometry.nearestShadow.Distance(x, y);
          // The detail ring includes the gap, unlike the measured one: with the defaults it covers
          // distances 1 to 8, not 3 to 8.
          if (d <= ringReach) detail[x] = kDetailRing;
          // A lit pixel is at least 1 away from a shadow, so a transition of 0 leaves all lit
          // pixels unchanged.
          if (d <= geometry.transition) {
            const RegionCorrection& region = corrections[geometry.NearestRegion(x, y)];
            Correct(in + 3 * x, region.map, region.ShadowFraction(in + 3 * x, 0.0), out + 3 * x);
          }
        }
      }
    }
  });
}

CompensationResult ReferenceCompensate(const Bitmap& original, const BytePlane& marks,
                                       const CompensationOptions& options) {
  const int threads = ThreadCount(options.threads);
  const int width = original.Width();
  const int height = original.Height();

  TellStage(options, 0, 0);
  const BytePlane shadow = SelectMarks(marks, IsShadowMark, threads);
  const LabelledRuns regions = LabelRuns(shadow, 1, 1, threads);
  TellStage(options, 0, 1);
  TellStage(options, 1, 0);
  IntPlane labels = IntPlane::Unfilled(width, height);  // read at shadow pixels only
  for (int r = 1; r <= regions.Count(); ++r) {
    // A run's last column belongs to it, hence the + 1: a run from 4 to 6 fills columns 4, 5 and
    // 6.
    for (const Run& run : regions.RunsOf(r)) std::fill(labels[run.y] + run.first, labels[run.y] + run.last + 1, r);
  }

  const int ringReach = options.ringGap + options.ringWidth;
  // The search must reach as far as either use of it: 8 with the defaults, but 5 for a gap of 0, a
  // width of 1 and a transition of 5, where Paint looks farther than Measure.
  const NearestTargets nearestShadow = FindNearestTargets(shadow, std::max(ringReach, options.transition), threads);
  NearestTargets nearestLit;
  // Without a transition the search is skipped and Geometry gets a null pointer; InsideTransition
  // is then false everywhere, so every shadow pixel is measured and corrected with full weight.
  if (options.transition > 0) {
    nearestLit = FindNearestTargets(SelectMarks(marks, IsLitMark, threads), options.transition, threads);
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
  const std::vector<RegionCorrection> corrections = RegionCorrections(original, marks, regions, sums, options, threads);

  TellStage(options, 1, 1);
  TellStage(options, 2, 0);
  // The pictures start unfilled, which holds only because Paint writes all three rows in full for
  // every y.
  CompensationResult result{Bitmap::Unfilled(width, height, PixelFormat::Bgr24),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8)};
  Paint(original, geometry, corrections, ringReach, threads, result);
  TellStage(options, 2, 1);
  return result;
}

}  // namespace

// The checks run before the engine is chosen, so both engines refuse the same input with the same
// message.
CompensationResult Compensate(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  RequireCompensableInputs(original, marks, options);
  if (options.engine != Engine::kStraightforward) return FastCompensate(original, marks, options);
  return ReferenceCompensate(original, marks, options);
}

}  // namespace sd
