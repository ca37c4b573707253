/*
 * Decides regions that lie whole in a stripe on the spot and hands the border pieces of the others
 * to a join, whose answers the next step paints before it goes on. The order for a stripe is
 * CandidateStep, RejectedStep, SurroundStep, FeedBorderRows, PaintAcceptedPieces, with a
 * RefineJoin after each of the first two and a TestedJoin after the third. The steps share the
 * stripe's marks, and pieces are matched to their answers by position alone, so the marks must not
 * change between one step and the next.
 */
#include "stripes/region_steps.h"

#include <algorithm>
#include <stdexcept>

#include "core/byte_stream.h"
#include "shadow/detection_constants.h"
#include "shadow/region_runs.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

ByteRows RatioRows(const LoadedStripe& stripe) { return {stripe.ratio.Data(), stripe.ratio.Width()}; }

Region PictureBox(const LoadedStripe& stripe, const Region& box) {
  return {box.minX, stripe.PictureRow(box.minY), box.maxX, stripe.PictureRow(box.maxY)};
}

bool TouchesBorder(const LoadedStripe& stripe, const Region& box, int height) {
  return TouchesStripeBorder(PictureBox(stripe, box), stripe.rows.first, stripe.rows.last, height);
}

// The regions of `code` in the stripe, of any size.
LabelledRuns RegionsOf(const LoadedStripe& stripe, std::uint8_t code, int threads) {
  // Minimum size 1 keeps tiny components, because a single pixel on the border may belong to a
  // large region that continues in the next stripe.
  return LabelRuns(stripe.marks, code, 1, threads);
}

// Calls piece(r, k) for each region r of `regions` that touches the
// stripe's border, k = 0, 1, ... in label order: the order in which the
// stage before returned these pieces, `count` of them.
template <typename Piece>
void ForEachPiece(const LoadedStripe& stripe, int height, const LabelledRuns& regions, std::size_t count,
                  Piece piece) {
  std::size_t k = 0;
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!TouchesBorder(stripe, regions.boxes[r], height)) continue;
    // Checked before the call, since the callers index their per-piece values with k. The test
    // after the loop catches the opposite case, fewer pieces than values.
    if (k == count) throw std::logic_error("a stripe's border pieces changed between passes");
    piece(r, k++);
  }
  if (k != count) throw std::logic_error("a stripe's border pieces changed between passes");
}

// The regions lying whole in the stripe, of at least `minimumSize` pixels;
// the others go to `pieces`, with their ratio histograms when asked for.
LabelledRuns SplitRegions(const LoadedStripe& stripe, const LabelledRuns& regions, int height, int minimumSize,
                          bool histograms, BorderPieces& pieces) {
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!TouchesBorder(stripe, regions.boxes[r], height)) continue;
    BorderPiece& piece = pieces.emplace_back();
    for (Run run : regions.RunsOf(r)) {
      run.y = stripe.PictureRow(run.y);
      // Joining needs just the runs that can meet a neighbouring stripe; the interior is
      // represented by the pixel count, box and histogram. The run is a copy, so moving it to
      // picture rows leaves `regions` in plane rows for the histogram below.
      if (run.y == stripe.rows.first || run.y == stripe.rows.last - 1) piece.edgeRuns.push_back(run);
    }
    piece.pixels = regions.pixels[r];
    piece.box = PictureBox(stripe, regions.boxes[r]);
    if (histograms) piece.histogram = HistogramOfRuns(RatioRows(stripe), regions.RunsOf(r));
  }
  // The size limit applies to whole regions alone. Pieces are handed on at any size, as their
  // final size is known only after joining.
  return SelectRegions(regions, [&](int r) {
    return !TouchesBorder(stripe, regions.boxes[r], height) && regions.pixels[r] >= minimumSize;
  });
}

// One refinement stage over the regions of `code`: those whole in the
// stripe at once; the pieces of the others are returned.
BorderPieces RefineInStripe(LoadedStripe& stripe, int height, std::uint8_t code, RefineMode mode, int threads) {
  BorderPieces pieces;
  const LabelledRuns whole =
      SplitRegions(stripe, RegionsOf(stripe, code, threads), height, kMinRefineRegionSize, true, pieces);
  // Changes the marks of whole regions only; the border pieces keep `code`, which is how the next
  // step finds them again by labelling.
  RefineLabelledRegions(RatioRows(stripe), ChromaPlanes{}, stripe.marks, whole, kMinSeparability, mode,
                        ColourPlanes{}, threads);
  return pieces;
}

// Paints the pieces of the regions of `code` at the levels decided for them.
void PaintPieces(LoadedStripe& stripe, int height, std::uint8_t code, RefineMode mode, std::span<const int> levels,
                 int threads) {
  const LabelledRuns regions = RegionsOf(stripe, code, threads);
  ForEachPiece(stripe, height, regions, levels.size(), [&](int r, std::size_t k) {
    if (levels[k] >= 0) RefineRuns(RatioRows(stripe), stripe.marks, regions.RunsOf(r), levels[k], mode);
  });
}

void MarkCandidates(LoadedStripe& stripe, int threshold) {
  // Covers the stripe's own rows, not other rows the planes may hold. The threshold is inclusive:
  // at 120, a ratio of 120 becomes a candidate and 119 keeps its mark.
  for (int y = stripe.rows.first; y < stripe.rows.last; ++y) {
    std::uint8_t* marks = stripe.marks[stripe.PlaneRow(y)];
    const std::uint8_t* ratio = stripe.ratio[stripe.PlaneRow(y)];
    for (int x = 0; x < stripe.marks.Width(); ++x)
      if (marks[x] != kInvalid && ratio[x] >= threshold) marks[x] = kCandidate;
  }
}

// The level a refinement stage paints a whole region's pixels at, -1 for
// none (too small, or its classes not separable enough).
int RefinementOf(const RegionJoin& join, int region, RefineMode mode) {
  // The size test uses the joined sum, so pieces that are each too small can still form a region
  // that is refined.
  const std::int64_t pixels = join.Pixels(region);
  if (pixels < kMinRefineRegionSize) return -1;
  const OtsuSplit split = FastOtsu(join.HistogramOf(region), pixels);
  // Written as a negation so that a NaN separability also gives -1.
  if (!(split.separability > kMinSeparability)) return -1;
  return RefinementLevel(split, mode);
}

void AddPieces(RegionJoin& join, RowRange rows, int height, const BorderPieces& pieces) {
  join.BeginStripe(rows.first, rows.last, height);
  for (const BorderPiece& piece : pieces) join.Add(piece.edgeRuns, piece.pixels, piece.box, &piece.histogram);
}

}  // namespace

BorderPieces CandidateStep(LoadedStripe& stripe, int height, int threshold, int threads) {
  MarkCandidates(stripe, threshold);
  return RefineInStripe(stripe, height, kCandidate, RefineMode::kRejectBelowThreshold, threads);
}

BorderPieces RejectedStep(LoadedStripe& stripe, int height, std::span<const int> candidateLevels, int threads) {
  // Must come before the rejected regions are labelled: painting the candidate pieces can create
  // rejected pixels, which change those regions and their border pieces.
  PaintPieces(stripe, height, kCandidate, RefineMode::kRejectBelowThreshold, candidateLevels, threads);
  return RefineInStripe(stripe, height, kRejected, RefineMode::kReacceptAboveLevel, threads);
}

// The last two stages examine the same regions, as for a whole picture.
BorderPieces SurroundStep(LoadedStripe& stripe, int height, std::span<const int> rejectedLevels, int threads) {
  PaintPieces(stripe, height, kRejected, RefineMode::kReacceptAboveLevel, rejectedLevels, threads);
  BorderPieces pieces;
  const LabelledRuns whole = SplitRegions(stripe, RegionsOf(stripe, kRejected, threads), height, 1, false, pieces);
  const std::vector<std::uint8_t> surround = SurroundVerdicts(whole, stripe.luma, stripe.marks, threads);
  // Painted before the contact test, which reads the marks and so sees the regions accepted here.
  // Border pieces stay kRejected until PaintAcceptedPieces.
  PaintAccepted(whole, surround, threads, stripe.marks, ChromaPlanes{}, kReaccepted, 200, 100);
  const std::vector<std::uint8_t> contact = ContactVerdicts(whole, stripe.marks, kRejected, &surround, threads);
  PaintAccepted(whole, contact, threads, stripe.marks, ChromaPlanes{}, kReaccepted, 255, 255);
  return pieces;
}

void FeedBorderRows(const LoadedStripe& stripe, int height, std::span<const int> regionOfPiece,
                    BorderSurround& border, int threads) {
  const LabelledRuns regions = RegionsOf(stripe, kRejected, threads);
  std::vector<std::vector<RegionRun>> rows(stripe.rows.Count());
  ForEachPiece(stripe, height, regions, regionOfPiece.size(), [&](int r, std::size_t k) {
    for (const Run& run : regions.RunsOf(r))
      rows[stripe.PictureRow(run.y) - stripe.rows.first].push_back({run.first, run.last, regionOfPiece[k]});
  });
  for (int i = 0; i < stripe.rows.Count(); ++i) {
    // Runs arrive region by region, so two regions sharing a row can be out of order; sorting by
    // first column gives AddRow the row from left to right. Rows without runs are fed too.
    std::sort(rows[i].begin(), rows[i].end(), [](const RegionRun& a, const RegionRun& b) { return a.first < b.first; });
    const int row = stripe.top + i;
    border.AddRow(stripe.marks[row], stripe.luma[row], std::move(rows[i]));
  }
}

void PaintAcceptedPieces(LoadedStripe& stripe, int height, std::span<const std::uint8_t> acceptedOfPiece,
                         int threads) {
  // With no pieces there is nothing to paint, and the labelling is saved.
  if (acceptedOfPiece.empty()) return;
  const LabelledRuns regions = RegionsOf(stripe, kRejected, threads);
  ForEachPiece(stripe, height, regions, acceptedOfPiece.size(), [&](int r, std::size_t k) {
    if (acceptedOfPiece[k]) PaintRuns(regions.RunsOf(r), stripe.marks, ChromaPlanes{}, kReaccepted, 0, 0);
  });
}

std::string SavePieces(const BorderPieces& pieces) {
  ByteWriter out;
  // LoadPieces reads the fields back in exactly this order, so a change here needs the same change
  // there.
  out.Put<std::uint64_t>(pieces.size());
  for (const BorderPiece& piece : pieces) {
    out.PutArray(piece.edgeRuns);
    out.Put(piece.pixels);
    out.Put(piece.box);
    out.Put(piece.histogram);
  }
  return out.Take();
}

BorderPieces LoadPieces(std::string_view bytes, int width) {
  ByteReader in(bytes);
  const auto count = in.Get<std::uint64_t>();
  BorderPieces pieces;
  for (std::uint64_t i = 0; i < count; ++i) {
    BorderPiece piece;
    piece.edgeRuns = in.GetArray<Run>();
    piece.pixels = in.Get<std::int64_t>();
    piece.box = in.Get<Region>();
    piece.histogram = in.Get<Histogram>();
    for (const Run& run : piece.edgeRuns) {
      // Run ends are inclusive: at width 100, a run 0..99 passes and one ending at 100 throws.
      if (run.first < 0 || run.last >= width || run.first > run.last) {
        throw std::runtime_error("the bytes of a stripe step are damaged");
      }
    }
    pieces.push_back(std::move(piece));
  }
  in.ExpectEnd();
  return pieces;
}

void RefineJoin::AddStripe(RowRange rows, int height, const BorderPieces& pieces) {
  AddPieces(join_, rows, height, pieces);
  join_.EndStripe([&](int region) {
    // Ids grow with each stripe, so the table is extended with -1 while levels already decided
    // stay. The level has to be worked out inside this callback, because EndStripe frees the
    // region's histogram right after it.
    levels_.resize(join_.RegionCount(), -1);
    levels_[region] = RefinementOf(join_, region, mode_);
  });
}

std::vector<int> RefineJoin::LevelsOf(int s) {
  std::vector<int> levels;
  // Looked up through the root, so the pieces of one region get the same level whichever stripe
  // they lie in. Before the last stripe is added, a region may still be open and its level
  // undecided.
  for (int id : join_.PiecesOf(s)) levels.push_back(levels_[join_.RegionOf(id)]);
  return levels;
}

void TestedJoin::AddStripe(RowRange rows, int height, const BorderPieces& pieces) {
  AddPieces(join_, rows, height, pieces);
  // Nothing is decided at closing; the sums remain in the join for Boxes to read later.
  join_.EndStripe([](int) {});
}

std::vector<Region> TestedJoin::Boxes() {
  std::vector<Region> boxes(join_.RegionCount());
  // Filled for every piece id, not just roots: if pieces 3 and 7 were joined, both entries hold
  // the box of the joined region.
  for (int id = 0; id < join_.RegionCount(); ++id) boxes[id] = join_.Box(join_.RegionOf(id));
  return boxes;
}

std::vector<int> TestedJoin::RegionsOf(int s) {
  std::vector<int> regions;
  for (int id : join_.PiecesOf(s)) regions.push_back(join_.RegionOf(id));
  return regions;
}

std::vector<std::uint8_t> AcceptedPieces(std::span<const int> regionOfPiece, std::span<const std::uint8_t> verdicts) {
  std::vector<std::uint8_t> accepted;
  // `verdicts` is indexed by root id, the numbers TestedJoin::RegionsOf returns, and the result
  // keeps the piece order that PaintAcceptedPieces relies on.
  for (int region : regionOfPiece) accepted.push_back(verdicts[region]);
  return accepted;
}

}  // namespace sd
