// The passes that detect the shadows from the ratio image: the global
// threshold, the candidates and their refinement by local thresholds, the
// re-acceptance of rejected regions, the surround and contact tests, and the
// final marks. A region that lies whole in its band is decided there; the
// pieces of regions that cross band borders are joined by the reductions,
// decided once complete, and painted by the next pass.
#include <algorithm>
#include <memory>
#include <string>
#include <span>
#include <stdexcept>
#include <vector>

#include "analysis/border_surround.h"
#include "analysis/counting_reducer.h"
#include "analysis/passes.h"
#include "analysis/piece_joins.h"
#include "concomp/labelled_runs.h"
#include "shadow/candidates.h"
#include "shadow/detection_constants.h"
#include "shadow/detection_picture.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"
#include "shadow/surround_window.h"
#include "shadow/ycbcr_rows.h"

namespace sd::passes {
namespace {

// A band's planes for the region stages, all indexed by the rows of its
// mark plane (see Band::marks).
struct RegionPlanes {
  BytePlane& marks;
  ByteRows ratio;
  PixelLumas lumas;
  RowRange rows;  // the band's, of the picture
  int top;        // padding rows above them
  int height;     // the picture's

  explicit RegionPlanes(Band& band, const AnalysisOptions& how)
      : marks(*band.marks), rows(band.rows), top(band.marksTop), height(band.height) {
    const int firstRow = rows.first - top;  // the picture row of plane row 0
    if (!band.ratio.Empty()) ratio = {band.ratio.Row(firstRow), band.ratio.stride};
    if (!band.luma.Empty()) lumas.luma = {band.luma.Row(firstRow), band.luma.stride};
    if (!band.picture.Empty()) lumas.picture = {band.picture.Row(firstRow), band.picture.stride};
    lumas.engine = how.engine;
  }
  int PictureRow(int planeRow) const { return planeRow - top + rows.first; }
  Region PictureBox(const Region& box) const { return {box.minX, PictureRow(box.minY), box.maxX, PictureRow(box.maxY)}; }
  bool TouchesBorder(const Region& box) const {
    return TouchesBandBorder(PictureBox(box), rows.first, rows.last, height);
  }
};

// Calls piece(r, k) for each region r of `regions` that touches the band's
// border, k = 0, 1, ... in label order: the order in which the pass before
// found these pieces, `count` of them.
template <typename Piece>
void ForEachPiece(const RegionPlanes& planes, const LabelledRuns& regions, std::size_t count, Piece piece) {
  std::size_t k = 0;
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!planes.TouchesBorder(regions.boxes[r])) continue;
    if (k == count) throw std::logic_error("a band's border pieces changed between passes");
    piece(r, k++);
  }
  if (k != count) throw std::logic_error("a band's border pieces changed between passes");
}

// The regions of `code` whole in the band, of at least `minimumSize`
// pixels; the pieces of the others go to `pieces`, with their ratio
// histograms when asked for. A band with no border (the whole picture) has
// no pieces, and its labelling drops the small regions itself.
LabelledRuns WholeRegions(const RegionPlanes& planes, std::uint8_t code, int minimumSize, bool histograms,
                          int threads, BorderPieces& pieces) {
  if (planes.rows.first == 0 && planes.rows.last == planes.height)
    return LabelRuns(planes.marks, code, minimumSize, threads);
  const LabelledRuns regions = LabelRuns(planes.marks, code, 1, threads);
  for (int r = 1; r <= regions.Count(); ++r) {
    if (!planes.TouchesBorder(regions.boxes[r])) continue;
    BorderPiece& piece = pieces.emplace_back();
    for (Run run : regions.RunsOf(r)) {
      run.y = planes.PictureRow(run.y);
      if (run.y == planes.rows.first || run.y == planes.rows.last - 1) piece.edgeRuns.push_back(run);
    }
    piece.pixels = regions.pixels[r];
    piece.box = planes.PictureBox(regions.boxes[r]);
    if (histograms) piece.histogram = HistogramOfRuns(planes.ratio, regions.RunsOf(r));
  }
  return SelectRegions(regions, [&](int r) {
    return !planes.TouchesBorder(regions.boxes[r]) && regions.pixels[r] >= minimumSize;
  });
}

// One refinement stage over the regions of `code`: those whole in the band
// at once; the pieces of the others are found.
Findings RefineInBand(const RegionPlanes& planes, std::uint8_t code, RefineMode mode, int threads) {
  Findings found;
  const LabelledRuns whole = WholeRegions(planes, code, kMinRefineRegionSize, true, threads, found.pieces);
  RefineLabelledRegions(planes.ratio, ChromaPlanes{}, planes.marks, whole, kMinSeparability, mode, ColourPlanes{},
                        threads);
  return found;
}

// Paints the pieces of the regions of `code` at the levels decided for them.
void PaintPieces(const RegionPlanes& planes, std::uint8_t code, RefineMode mode, std::span<const int> levels,
                 int threads) {
  if (levels.empty()) return;
  const LabelledRuns regions = LabelRuns(planes.marks, code, 1, threads);
  ForEachPiece(planes, regions, levels.size(), [&](int r, std::size_t k) {
    if (levels[k] >= 0) RefineRuns(planes.ratio, planes.marks, regions.RunsOf(r), levels[k], mode);
  });
}

// The pieces of a refinement stage joined band after band, and the level of
// each region decided for each of its pieces.
class RefinedPieces final : public Reducer {
 public:
  RefinedPieces(RefineMode mode, const BandLayout& layout) : join_(mode), layout_(layout) {}
  void Add(int band, Findings found) override {
    join_.AddBand(layout_.bands[band], layout_.height, found.pieces);
  }
  void Decide(Decisions& decided) override {
    for (std::size_t b = 0; b < layout_.bands.size(); ++b) decided.bands[b].levels = join_.LevelsOf(static_cast<int>(b));
  }

 private:
  RefineJoin join_;
  BandLayout layout_;
};

}  // namespace

Findings CountBandRatioImage(Band& band, const Decisions&, const BandDecisions&, const AnalysisOptions& how) {
  Findings found;
  found.validPixels = CountRatioImage(band.ratio, band.validity, band.rows, band.width, ThreadCount(how.threads),
                                      found.histogram);
  return found;
}

// The histograms of the ratio image summed, and their Otsu threshold.
std::unique_ptr<Reducer> ChooseDetectionThreshold(const BandLayout&, int) {
  return ReducingCounts([](const CountedPixels& counted, Decisions& decided) {
    decided.validPixels = counted.validPixels;
    decided.detectionThreshold = DetectionThreshold(counted.histogram, counted.validPixels);
  });
}

Findings RefineCandidates(Band& band, const Decisions& decided, const BandDecisions&, const AnalysisOptions& how) {
  const int threads = ThreadCount(how.threads);
  MarkCandidates(band.ratio, band.validity, band.rows, band.width, decided.detectionThreshold, threads,
                 band.OwnMarks());
  return RefineInBand(RegionPlanes(band, how), kCandidate, RefineMode::kRejectBelowThreshold, threads);
}

std::unique_ptr<Reducer> JoinCandidateRegions(const BandLayout& layout, int) {
  return std::make_unique<RefinedPieces>(RefineMode::kRejectBelowThreshold, layout);
}

Findings RefineRejected(Band& band, const Decisions&, const BandDecisions& own, const AnalysisOptions& how) {
  const int threads = ThreadCount(how.threads);
  const RegionPlanes planes(band, how);
  PaintPieces(planes, kCandidate, RefineMode::kRejectBelowThreshold, own.levels, threads);
  return RefineInBand(planes, kRejected, RefineMode::kReacceptAboveLevel, threads);
}

std::unique_ptr<Reducer> JoinRejectedRegions(const BandLayout& layout, int) {
  return std::make_unique<RefinedPieces>(RefineMode::kReacceptAboveLevel, layout);
}

// The last two stages examine the same regions of rejected pixels, less
// those the first takes back: a region taken back joins or splits no other
// (regions of one code never touch), so one labelling serves both.
Findings TestSurroundAndContact(Band& band, const Decisions&, const BandDecisions& own, const AnalysisOptions& how) {
  const int threads = ThreadCount(how.threads);
  const RegionPlanes planes(band, how);
  PaintPieces(planes, kRejected, RefineMode::kReacceptAboveLevel, own.levels, threads);
  Findings found;
  const LabelledRuns whole = WholeRegions(planes, kRejected, 1, false, threads, found.pieces);
  const std::vector<std::uint8_t> surround = SurroundVerdicts(whole, planes.lumas, planes.marks, threads);
  PaintAccepted(whole, surround, threads, planes.marks, ChromaPlanes{}, kReaccepted, kSurroundChroma);
  const std::vector<std::uint8_t> contact = ContactVerdicts(whole, planes.marks, kRejected, &surround, threads);
  PaintAccepted(whole, contact, threads, planes.marks, ChromaPlanes{}, kReaccepted, kContactChroma);
  return found;
}

// The tested pieces joined into regions, each band's pieces given their
// region and its box.
std::unique_ptr<Reducer> JoinTestedRegions(const BandLayout& layout, int) {
  class Tested final : public Reducer {
   public:
    explicit Tested(const BandLayout& layout) : layout_(layout) {}
    void Add(int band, Findings found) override {
      join_.AddBand(layout_.bands[band], layout_.height, found.pieces);
    }
    void Decide(Decisions& decided) override {
      decided.borderRegions = join_.PieceCount();
      const std::vector<Region> boxes = join_.Boxes();
      for (std::size_t b = 0; b < layout_.bands.size(); ++b) {
        BandDecisions& band = decided.bands[b];
        band.levels.clear();
        band.regions = join_.RegionsOf(static_cast<int>(b));
        band.boxes.clear();
        for (const int region : band.regions) band.boxes.push_back(boxes[region]);
      }
    }

   private:
    TestedJoin join_;
    BandLayout layout_;
  };
  return std::make_unique<Tested>(layout);
}

bool SomeRegionCrossesABorder(const Decisions& decided) { return decided.borderRegions > 0; }

// The rows of the band that the sums across borders add: the runs of its
// tested pieces under their joined regions, with the marks and luma of the
// rows a surround window of such a run may look at, and the regions that
// start in the band (those held already are passed over).
Findings CollectBorderRows(Band& band, const Decisions&, const BandDecisions& own, const AnalysisOptions& how) {
  const int threads = ThreadCount(how.threads);
  const RegionPlanes planes(band, how);
  const LabelledRuns regions = LabelRuns(planes.marks, kRejected, 1, threads);
  const int count = planes.rows.Count();
  BorderSurround::BandRows collected{own.regions, own.boxes, std::vector<BorderSurround::BandRows::Row>(count)};
  ForEachPiece(planes, regions, own.regions.size(), [&](int r, std::size_t k) {
    for (const Run& run : regions.RunsOf(r))
      collected.rows[planes.PictureRow(run.y) - planes.rows.first].runs.push_back({run.first, run.last, own.regions[k]});
  });
  // Rows that no run comes near are never looked at; those near the band's
  // edges may be, by runs of the bands either side.
  std::vector<char> near(count, 0);
  for (int i = 0; i < count; ++i) {
    if (i < kSurroundReach || i >= count - kSurroundReach) near[i] = 1;
    if (collected.rows[i].runs.empty()) continue;
    std::fill(near.begin() + std::max(0, i - kSurroundReach), near.begin() + std::min(count, i + kSurroundReach + 1), 1);
  }
  for (BorderSurround::BandRows::Row& row : collected.rows)
    std::sort(row.runs.begin(), row.runs.end(), [](const RegionRun& a, const RegionRun& b) { return a.first < b.first; });
  ForEachRowChunk(count, threads, 64, [&](int, int from, int to) {
    std::vector<char> seen(band.width);
    for (int i = from; i < to; ++i) {
      if (!near[i]) continue;
      BorderSurround::BandRows::Row& row = collected.rows[i];
      const int y = planes.top + i;
      row.marks.assign(planes.marks[y], planes.marks[y] + band.width);
      row.luma.resize(band.width);
      if (planes.lumas.luma.data)
        std::copy(planes.lumas.luma[y], planes.lumas.luma[y] + band.width, row.luma.begin());
      else
        LumaRow(planes.lumas.picture[y], band.width, row.luma.data(), how.engine);
      // A row of the band's inside is looked at only within the surround's
      // reach of the runs of the rows within its reach: the rest is blanked,
      // and the rows travel as little more than that (BorderSurround::SaveBand).
      if (i < kSurroundReach || i >= count - kSurroundReach) continue;
      std::fill(seen.begin(), seen.end(), 0);
      for (int r = i - kSurroundReach; r <= i + kSurroundReach; ++r)
        for (const RegionRun& run : collected.rows[r].runs)
          std::fill(seen.begin() + std::max(0, run.first - kSurroundReach),
                    seen.begin() + std::min(band.width, run.last + kSurroundReach + 1), 1);
      for (int x = 0; x < band.width; ++x) {
        if (seen[x]) continue;
        row.marks[x] = kInvalid;
        row.luma[x] = 0;
      }
    }
  });
  Findings found;
  found.borderRows = std::move(collected);
  return found;
}

// The bands' rows added in raster order, band after band (each band's
// regions shared among the threads), and the verdicts for each band's
// pieces: a region is decided once its rows are all in.
std::unique_ptr<Reducer> SumAcrossBorders(const BandLayout& layout, int threads) {
  class Sums final : public Reducer {
   public:
    Sums(const BandLayout& layout, int threads) : border_(layout.width, layout.height), threads_(threads) {}
    void Add(int, Findings found) override {
      border_.AddBand(std::move(found.borderRows), threads_);
      const std::vector<int> taken = border_.TakeFinished();
      takenBack_.insert(takenBack_.end(), taken.begin(), taken.end());
    }
    void Decide(Decisions& decided) override {
      std::vector<std::uint8_t> verdicts(decided.borderRegions, 0);
      for (const int region : takenBack_) {
        if (region < 0 || region >= decided.borderRegions) throw std::runtime_error("no such region to take back");
        verdicts[region] = 1;
      }
      for (BandDecisions& band : decided.bands) {
        band.accepted = AcceptedPieces(band.regions, verdicts);
        band.boxes.clear();
      }
    }

   private:
    BorderSurround border_;
    int threads_;
    std::vector<int> takenBack_;
  };
  return std::make_unique<Sums>(layout, threads);
}

// The tested pieces whose region was taken back are painted; the band's
// detection picture is shown where asked for.
Findings FinishMarks(Band& band, const Decisions&, const BandDecisions& own, const AnalysisOptions& how) {
  const int threads = ThreadCount(how.threads);
  const RegionPlanes planes(band, how);
  if (std::find(own.accepted.begin(), own.accepted.end(), 1) != own.accepted.end()) {
    const LabelledRuns regions = LabelRuns(planes.marks, kRejected, 1, threads);
    ForEachPiece(planes, regions, own.accepted.size(), [&](int r, std::size_t k) {
      if (own.accepted[k]) PaintRuns(regions.RunsOf(r), planes.marks, ChromaPlanes{}, kReaccepted, Chroma{0, 0});
    });
  }
  Findings found;
  const RowsView marks = band.OwnMarks();
  if (!band.detection.Empty()) {
    found.shadowPixels = ShowDetection(band.picture, marks, band.colour, band.rows, band.width, how, band.detection);
    return found;
  }
  for (int y = band.rows.first; y < band.rows.last; ++y)
    found.shadowPixels += CountShadowMarks(marks[y], static_cast<std::size_t>(band.width));
  return found;
}

std::unique_ptr<Reducer> CountShadow(const BandLayout&, int) {
  class Count final : public Reducer {
   public:
    void Add(int, Findings found) override { shadow_ += found.shadowPixels; }
    void Decide(Decisions& decided) override { decided.shadowPixels = shadow_; }

   private:
    std::int64_t shadow_ = 0;
  };
  return std::make_unique<Count>();
}

}  // namespace sd::passes
