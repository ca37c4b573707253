#include "analysis/plan.h"

#include <algorithm>

#include "analysis/passes.h"
#include "ratio/fast_smooth.h"
#include "shadow/robust_shadow.h"

namespace sd {
namespace {

using enum PlaneName;
using enum Reduction;

constexpr PlaneUse Reads(PlaneName plane, int halo = 0) { return {plane, false, halo, false}; }
constexpr PlaneUse Writes(PlaneName plane) { return {plane, true, 0, false}; }
constexpr PlaneUse Optional(PlaneUse use) {
  use.optional = true;
  return use;
}

// The last pass of every method: the marks finished (regions taken back
// across borders), the detection picture shown, the shadow counted.
Pass FinalMarks(double timeShare) {
  return {.name = "Final marks",
          .timeShare = timeShare,
          .planes = {Optional(Reads(kPicture)), Reads(kMarks), Writes(kMarks)},
          .regions = true,
          .reduction = kAnyOrder,
          .step = passes::FinishMarks,
          .reducer = passes::CountShadow};
}

// The analysis, pass after pass. The first pass reads the picture from its
// source; a pass's step may write only the planes it names, and read only
// those it names and the decisions of the passes before it. The mapping
// writes each pixel's luma where an executor keeps lumas instead of the
// picture; the final marks read the picture where the detection picture is
// asked for.
const std::vector<Pass>& Plan() {
  static const std::vector<Pass> plan = {
      // The ratio image.
      {.name = "Counting ratios",
       .timeShare = 33,
       .planes = {Reads(kPicture), Reads(kValidity), Writes(kMapped)},
       .reduction = kAnyOrder,
       .step = passes::CountBandRatios,
       .reducer = passes::ChooseMappingThreshold},
      {.name = "Mapping ratios",
       .timeShare = 3,
       .planes = {Reads(kPicture), Reads(kMapped), Writes(kMapped), Optional(Writes(kLuma))},
       .step = passes::MapBandRatios},
      {.name = "Edge energy",
       .timeShare = 4,
       .planes = {Reads(kMapped, kSmoothingHalo)},
       .reduction = kAnyOrder,
       .step = passes::FindLargestEnergy,
       .reducer = passes::ChooseEnergyScale},
      {.name = "Smoothing",
       .timeShare = 30,
       .planes = {Reads(kMapped, kSmoothingHalo), Writes(kRatio)},
       .step = passes::SmoothBandRatios},
      // The detection.
      {.name = "Ratio histogram",
       .timeShare = 1,
       .planes = {Reads(kRatio), Reads(kValidity)},
       .reduction = kAnyOrder,
       .step = passes::CountBandRatioImage,
       .reducer = passes::ChooseDetectionThreshold},
      {.name = "Candidate regions",
       .timeShare = 2,
       .planes = {Reads(kRatio), Reads(kValidity), Writes(kMarks)},
       .regions = true,
       .reduction = kBandOrder,
       .step = passes::RefineCandidates,
       .reducer = passes::JoinCandidateRegions},
      {.name = "Rejected regions",
       .timeShare = 2,
       .planes = {Reads(kRatio), Reads(kMarks), Writes(kMarks)},
       .regions = true,
       .reduction = kBandOrder,
       .step = passes::RefineRejected,
       .reducer = passes::JoinRejectedRegions},
      {.name = "Surround and contact",
       .timeShare = 3,
       .planes = {Reads(kRatio), Reads(kLuma), Reads(kMarks), Writes(kMarks)},
       .regions = true,
       .reduction = kBandOrder,
       .step = passes::TestSurroundAndContact,
       .reducer = passes::JoinTestedRegions},
      {.name = "Regions across bands",
       .timeShare = 5,
       .planes = {Reads(kLuma), Reads(kMarks)},
       .regions = true,
       .reduction = kBandOrder,
       .step = passes::CollectBorderRows,
       .reducer = passes::SumAcrossBorders,
       .needed = passes::SomeRegionCrossesABorder,
       .reductionWorks = true},
      FinalMarks(10),
  };
  return plan;
}

// The robust detection: the pixels read, each band marked from the windows
// around its pixels (the picture's rows within their reach either side),
// the final marks. The marking writes each pixel's darkness as the ratio
// image.
const std::vector<Pass>& RobustPlan() {
  static const std::vector<Pass> plan = {
      {.name = "Reading pixels",
       .timeShare = 20,
       .planes = {Reads(kPicture), Reads(kValidity), Optional(Reads(kNir))},
       .reduction = kAnyOrder,
       .step = passes::CountPixelsWithData,
       .reducer = passes::SumPixelsWithData},
      {.name = "Shadow evidence",
       .timeShare = 70,
       .planes = {Reads(kPicture, RobustHalo()), Reads(kValidity, RobustHalo()), Optional(Reads(kNir, RobustHalo())),
                  Writes(kRatio), Writes(kMarks)},
       .step = passes::MarkRobustBand},
      FinalMarks(10),
  };
  return plan;
}

// The first pass of the detection: the first that reads the ratio image;
// the robust detection makes none before it.
std::size_t DetectionStart(DetectionMethod method) {
  if (method == DetectionMethod::kRobust) return 0;
  const std::vector<Pass>& plan = Plan();
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (ReadsPlane(plan[i], kRatio)) return i;
  }
  return plan.size();
}

}  // namespace

std::string_view PlaneText(PlaneName plane) {
  switch (plane) {
    case kPicture:
      return "picture";
    case kValidity:
      return "validity";
    case kMapped:
      return "mapped";
    case kRatio:
      return "ratio";
    case kLuma:
      return "luma";
    case kMarks:
      return "marks";
    case kNir:
      return "nir";
  }
  return "?";
}

int PlaneRowBytes(PlaneName plane, int width) {
  if (plane == kPicture) return 3 * width;
  if (plane == kMapped) return width + 2 * kSmoothingPad;
  return width;
}

std::span<const Pass> AnalysisPlan(DetectionMethod method) {
  return method == DetectionMethod::kRobust ? RobustPlan() : Plan();
}
std::span<const Pass> RatioImagePasses(DetectionMethod method) {
  return AnalysisPlan(method).first(DetectionStart(method));
}
std::span<const Pass> DetectionPasses(DetectionMethod method) {
  return AnalysisPlan(method).subspan(DetectionStart(method));
}

std::span<const Pass> PlanHolding(std::span<const Pass> passes) {
  for (const DetectionMethod method : {DetectionMethod::kHueRatio, DetectionMethod::kRobust}) {
    const std::span<const Pass> plan = AnalysisPlan(method);
    if (passes.data() >= plan.data() && passes.data() < plan.data() + plan.size()) return plan;
  }
  return AnalysisPlan();
}

namespace {

bool Kept(const PlaneUse& use, Keeping keeping) {
  if (!use.optional) return true;
  if (use.plane == kLuma) return keeping.lumas;
  if (use.plane == kNir) return keeping.nir;
  return keeping.detection;
}

bool Uses(const Pass& pass, PlaneName plane, bool written, Keeping keeping) {
  return std::any_of(pass.planes.begin(), pass.planes.end(), [&](const PlaneUse& use) {
    return use.plane == plane && use.written == written && Kept(use, keeping);
  });
}

// The passes of the plan after `group`.
std::span<const Pass> After(std::span<const Pass> group) {
  const std::span<const Pass> plan = PlanHolding(group);
  return plan.subspan(static_cast<std::size_t>(group.data() + group.size() - plan.data()));
}

}  // namespace

bool ReadsPlane(const Pass& pass, PlaneName plane, Keeping keeping) { return Uses(pass, plane, false, keeping); }
bool WritesPlane(const Pass& pass, PlaneName plane, Keeping keeping) { return Uses(pass, plane, true, keeping); }

GroupUse UseInGroup(std::span<const Pass> group, PlaneName plane, Keeping keeping) {
  GroupUse found;
  for (const Pass& pass : group) {
    const bool reads = ReadsPlane(pass, plane, keeping);
    const bool writes = WritesPlane(pass, plane, keeping);
    if (!reads && !writes) continue;
    if (!found.used) found.readFirst = reads;
    found.used = true;
    found.written = found.written || writes;
    found.halo = std::max(found.halo, HaloOf(pass, plane));
  }
  return found;
}

bool ReadAfter(std::span<const Pass> group, PlaneName plane, Keeping keeping) {
  const std::span<const Pass> later = After(group);
  return std::any_of(later.begin(), later.end(), [&](const Pass& pass) { return ReadsPlane(pass, plane, keeping); });
}

bool WrittenAfter(std::span<const Pass> group, PlaneName plane, Keeping keeping) {
  const std::span<const Pass> later = After(group);
  return std::any_of(later.begin(), later.end(), [&](const Pass& pass) { return WritesPlane(pass, plane, keeping); });
}

int HaloOf(const Pass& pass, PlaneName plane) {
  int halo = 0;
  for (const PlaneUse& use : pass.planes)
    if (use.plane == plane) halo = std::max(halo, use.halo);
  return halo;
}

std::vector<std::span<const Pass>> PassGroups(std::span<const Pass> passes) {
  std::vector<std::span<const Pass>> groups;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= passes.size(); ++i) {
    // A region pass sees padding rows beside its band, no halo: it does not
    // join a pass that reads one.
    const bool joins = i < passes.size() && passes[i - 1].reduction == Reduction::kNone &&
                       passes[i - 1].regions == passes[i].regions &&
                       std::none_of(passes[i].planes.begin(), passes[i].planes.end(),
                                    [](const PlaneUse& use) { return use.halo > 0; });
    if (joins) continue;
    groups.push_back(passes.subspan(start, i - start));
    start = i;
  }
  return groups;
}

void ReduceFindings(const Pass& pass, std::vector<Findings> found, const BandLayout& layout, Decisions& decided,
                    int threads) {
  if (!pass.reducer) return;
  const std::unique_ptr<Reducer> reducer = pass.reducer(layout, threads);
  for (std::size_t b = 0; b < found.size(); ++b) reducer->Add(static_cast<int>(b), std::move(found[b]));
  reducer->Decide(decided);
}

}  // namespace sd
