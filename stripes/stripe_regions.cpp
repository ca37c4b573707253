#include "stripes/stripe_regions.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "concomp/labelled_runs.h"
#include "ratio/analysis_options.h"
#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/shadow_detect.h"
#include "stripes/border_surround.h"
#include "stripes/region_join.h"

namespace sd {
namespace {

// The stripes of a picture with what the passes share.
struct Stages {
  StripePlanes& planes;
  StripeCut cut;
  int threads;
  const StripeProgress& progress;

  // Loads each stripe (with the ratio and luma rows if asked for), calls
  // visit(s, stripe) and, for a pass that changes marks, stores them back.
  enum class Marks { kStored, kKept };
  template <typename Visit>
  void ForEachStripe(const char* pass, bool withRatio, bool withLuma, Marks marks, Visit visit) {
    for (int s = 0; s < cut.Count(); ++s) {
      LoadedStripe stripe = LoadStripe(planes, cut.Stripe(s), cut.height, withRatio, withLuma);
      visit(s, stripe);
      if (marks == Marks::kStored) StoreMarks(planes, stripe);
      progress(pass, double(stripe.rows.last) / cut.height);
    }
  }
};

ByteRows RatioRows(const LoadedStripe& stripe) { return {stripe.ratio.Data(), stripe.ratio.Width()}; }

Region PictureBox(const LoadedStripe& stripe, const Region& box) {
  return {box.minX, stripe.PictureRow(box.minY), box.maxX, stripe.PictureRow(box.maxY)};
}

bool TouchesBorder(const LoadedStripe& stripe, const Region& box, int height) {
  return TouchesStripeBorder(PictureBox(stripe, box), stripe.rows.first, stripe.rows.last, height);
}

std::vector<Run> PictureRuns(const LoadedStripe& stripe, std::span<const Run> runs) {
  std::vector<Run> moved(runs.begin(), runs.end());
  for (Run& run : moved) run.y = stripe.PictureRow(run.y);
  return moved;
}

// The regions of `code` in the stripe, of any size.
LabelledRuns RegionsOf(const LoadedStripe& stripe, std::uint8_t code, int threads) {
  return LabelRuns(stripe.marks, code, 1, threads);
}

// Calls piece(r, region) for each region r of `regions` that touches the
// stripe's border, with the joined region its piece belongs to: the pieces
// come in the order in which `join` was given them on an earlier pass.
template <typename Piece>
void ForEachPiece(const LoadedStripe& stripe, int s, int height, const LabelledRuns& regions, RegionJoin& join,
                  Piece piece) {
  const std::span<const int> ids = join.PiecesOf(s);
  std::size_t k = 0;
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!TouchesBorder(stripe, regions.boxes[r], height)) continue;
    if (k == ids.size()) throw std::logic_error("a stripe's border pieces changed between passes");
    piece(r, join.RegionOf(ids[k++]));
  }
  if (k != ids.size()) throw std::logic_error("a stripe's border pieces changed between passes");
}

// The regions lying whole in the stripe, of at least `minimumSize` pixels;
// the others go to `join`, with their ratio histograms when it sums them.
LabelledRuns SplitRegions(const LoadedStripe& stripe, const LabelledRuns& regions, RegionJoin& join, int height,
                          int minimumSize, bool histograms) {
  join.BeginStripe(stripe.rows.first, stripe.rows.last, height);
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!TouchesBorder(stripe, regions.boxes[r], height)) continue;
    const Histogram histogram = histograms ? HistogramOfRuns(RatioRows(stripe), regions.RunsOf(r)) : Histogram{};
    join.Add(PictureRuns(stripe, regions.RunsOf(r)), regions.pixels[r], PictureBox(stripe, regions.boxes[r]),
             histograms ? &histogram : nullptr);
  }
  return SelectRegions(regions, [&](int r) {
    return !TouchesBorder(stripe, regions.boxes[r], height) && regions.pixels[r] >= minimumSize;
  });
}

// The level a refinement stage paints a whole region's pixels at, -1 for
// none (too small, or its classes not separable enough).
int RefinementOf(const RegionJoin& join, int region, RefineMode mode) {
  const std::int64_t pixels = join.Pixels(region);
  if (pixels < kMinRefineRegionSize) return -1;
  const OtsuSplit split = FastOtsu(join.HistogramOf(region), pixels);
  if (!(split.separability > kMinSeparability)) return -1;
  return RefinementLevel(split, mode);
}

// One refinement stage over the regions of `code`: those whole in the
// stripe at once, the pieces of the others summed in `join`.
void RefineInStripe(LoadedStripe& stripe, std::uint8_t code, RefineMode mode, RegionJoin& join,
                    std::vector<int>& levels, int height, int threads) {
  const LabelledRuns whole =
      SplitRegions(stripe, RegionsOf(stripe, code, threads), join, height, kMinRefineRegionSize, true);
  RefineLabelledRegions(RatioRows(stripe), ChromaPlanes{}, stripe.marks, whole, kMinSeparability, mode,
                        ColourPlanes{}, threads);
  join.EndStripe([&](int region) {
    levels.resize(join.RegionCount(), -1);
    levels[region] = RefinementOf(join, region, mode);
  });
}

// Paints the pieces of the regions of `code` that `join` decided.
void PaintPieces(LoadedStripe& stripe, int s, int height, std::uint8_t code, RefineMode mode, RegionJoin& join,
                 const std::vector<int>& levels, int threads) {
  const LabelledRuns regions = RegionsOf(stripe, code, threads);
  ForEachPiece(stripe, s, height, regions, join, [&](int r, int region) {
    if (levels[region] >= 0) RefineRuns(RatioRows(stripe), stripe.marks, regions.RunsOf(r), levels[region], mode);
  });
}

void MarkCandidates(LoadedStripe& stripe, int threshold) {
  for (int y = stripe.rows.first; y < stripe.rows.last; ++y) {
    std::uint8_t* marks = stripe.marks[stripe.PlaneRow(y)];
    const std::uint8_t* ratio = stripe.ratio[stripe.PlaneRow(y)];
    for (int x = 0; x < stripe.marks.Width(); ++x)
      if (marks[x] != kInvalid && ratio[x] >= threshold) marks[x] = kCandidate;
  }
}

// The surround and contact tests of the regions of rejected pixels whole in
// the stripe, painted at once; the pieces of the others go to `join`.
void TestWholeRegions(LoadedStripe& stripe, RegionJoin& join, int height, int threads) {
  const LabelledRuns whole = SplitRegions(stripe, RegionsOf(stripe, kRejected, threads), join, height, 1, false);
  const std::vector<std::uint8_t> surround = SurroundVerdicts(whole, stripe.luma, stripe.marks, threads);
  PaintAccepted(whole, surround, threads, stripe.marks, ChromaPlanes{}, kReaccepted, 200, 100);
  const std::vector<std::uint8_t> contact = ContactVerdicts(whole, stripe.marks, kRejected, &surround, threads);
  PaintAccepted(whole, contact, threads, stripe.marks, ChromaPlanes{}, kReaccepted, 255, 255);
  join.EndStripe([](int) {});
}

// The rows of the stripe with the runs of the joined regions on each.
void FeedBorderRows(const LoadedStripe& stripe, int s, int height, RegionJoin& join, BorderSurround& border,
                    int threads) {
  const LabelledRuns regions = RegionsOf(stripe, kRejected, threads);
  std::vector<std::vector<RegionRun>> rows(stripe.rows.Count());
  ForEachPiece(stripe, s, height, regions, join, [&](int r, int region) {
    for (const Run& run : regions.RunsOf(r)) rows[stripe.PictureRow(run.y) - stripe.rows.first].push_back({run.first, run.last, region});
  });
  for (int i = 0; i < stripe.rows.Count(); ++i) {
    std::sort(rows[i].begin(), rows[i].end(), [](const RegionRun& a, const RegionRun& b) { return a.first < b.first; });
    const int row = stripe.top + i;
    border.AddRow(stripe.marks[row], stripe.luma[row], std::move(rows[i]));
  }
}

}  // namespace

void StripeRegionStages(StripePlanes& planes, StripeCut cut, int threshold, int threads,
                        const StripeProgress& progress, const FinalRows& finalRows) {
  threads = ThreadCount(threads);
  const int height = cut.height;
  Stages stages{planes, cut, threads, progress};

  RegionJoin candidates(true);
  std::vector<int> rejectLevels;
  using enum Stages::Marks;
  stages.ForEachStripe("Candidate regions", true, false, kStored, [&](int, LoadedStripe& stripe) {
    MarkCandidates(stripe, threshold);
    RefineInStripe(stripe, kCandidate, RefineMode::kRejectBelowThreshold, candidates, rejectLevels, height, threads);
  });

  RegionJoin rejected(true);
  std::vector<int> reacceptLevels;
  stages.ForEachStripe("Rejected regions", true, false, kStored, [&](int s, LoadedStripe& stripe) {
    PaintPieces(stripe, s, height, kCandidate, RefineMode::kRejectBelowThreshold, candidates, rejectLevels, threads);
    RefineInStripe(stripe, kRejected, RefineMode::kReacceptAboveLevel, rejected, reacceptLevels, height, threads);
  });

  // The last two stages examine the same regions, as for a whole picture.
  RegionJoin tested(false);
  stages.ForEachStripe("Surround and contact", true, true, kStored, [&](int s, LoadedStripe& stripe) {
    PaintPieces(stripe, s, height, kRejected, RefineMode::kReacceptAboveLevel, rejected, reacceptLevels, threads);
    TestWholeRegions(stripe, tested, height, threads);
  });

  std::vector<std::uint8_t> accepted;
  if (tested.RegionCount() > 0) {
    std::vector<Region> boxes(tested.RegionCount());
    for (int id = 0; id < tested.RegionCount(); ++id) boxes[id] = tested.Box(tested.RegionOf(id));
    BorderSurround border(planes.marks.Width(), height, boxes);
    stages.ForEachStripe("Regions across stripes", false, true, kKept, [&](int s, LoadedStripe& stripe) {
      FeedBorderRows(stripe, s, height, tested, border, threads);
    });
    accepted = border.Verdicts();
  }
  // The final marks go to the caller, not back to the plane.
  stages.ForEachStripe("Writing results", false, false, kKept, [&](int s, LoadedStripe& stripe) {
    if (!accepted.empty()) {
      const LabelledRuns regions = RegionsOf(stripe, kRejected, threads);
      ForEachPiece(stripe, s, height, regions, tested, [&](int r, int region) {
        if (accepted[region]) PaintRuns(regions.RunsOf(r), stripe.marks, ChromaPlanes{}, kReaccepted, 0, 0);
      });
    }
    finalRows(stripe.rows, stripe.marks.Row(stripe.top));
  });
}

}  // namespace sd
