// The analysis as one plan: an ordered list of passes over the picture.
// Each pass has a step, the work on one band of rows with the planes it
// names, and a reduction, which makes of the findings of all the bands what
// the later passes need (sums of histograms and their thresholds, the
// largest energy, the joining of regions across band borders, sums that
// must be added in raster order). The passes and their order stand in
// plan.cpp, nowhere else.
//
// Executors walk the plan: the whole picture in memory as one band
// (whole_picture.h), a picture of any size in stripes with its planes in
// temporary files (stripes.h), and the bands of one picture over the
// workers of a Dask cluster (python/shadowdetect/mosaic.py, which takes the
// passes from here through the Python module). Every executor gives the
// bytes of the straightforward computation.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/band.h"
#include "analysis/findings.h"
#include "core/analysis_options.h"

namespace sd {

std::string_view PlaneText(PlaneName plane);  // "picture", "validity", ...
// The bytes of a row of a plane as the executors keep it: three a pixel of
// the picture, the mapped ratios with the smoothing's spare bytes either
// side (see kSmoothingPad), one a pixel of the others.
int PlaneRowBytes(PlaneName plane, int width);

struct PlaneUse {
  PlaneName plane;
  bool written = false;   // the step writes the band's rows of the plane (else it reads them)
  int halo = 0;           // rows beyond the band either side that the step reads
  bool optional = false;  // only where the executor keeps the plane (luma, nir) or asks for a result of it
};

// How a pass's reduction takes the bands' findings.
enum class Reduction {
  kNone,       // the pass hands nothing on but its planes
  kAnyOrder,   // sums that do not depend on order: the bands may be cut any way
  kBandOrder,  // the bands from top to bottom, each band's findings after the last (joins, sums in raster order)
};

// The layout of the bands: the picture's size and each band's rows, top to
// bottom, covering the picture.
struct BandLayout {
  int width = 0;
  int height = 0;
  std::vector<RowRange> bands;
};

using Step = Findings (*)(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);

// A reduction at work: it takes the bands' findings one at a time, top to
// bottom (those of an order-free reduction in any order), and decides once
// it has them. An executor
// that holds one band at a time hands each band's findings over as its step
// ends, so that nothing of the bands piles up.
class Reducer {
 public:
  virtual ~Reducer() = default;
  virtual void Add(int band, Findings found) = 0;
  virtual void Decide(Decisions& decided) = 0;
};
// `threads`: those the reduction may work on (1 or more).
using MakeReducer = std::unique_ptr<Reducer> (*)(const BandLayout& layout, int threads);

using Needed = bool (*)(const Decisions& decided);

struct Pass {
  std::string_view name;          // shown as the pass runs
  double timeShare = 0;           // its share of a run's time, for the time left (a mosaic of compressed tiles)
  std::vector<PlaneUse> planes;
  bool regions = false;           // the marks come with rows of kInvalid where another band follows (Band::marks)
  Reduction reduction = Reduction::kNone;
  Step step = nullptr;
  MakeReducer reducer = nullptr;  // null with Reduction::kNone
  Needed needed = nullptr;        // null: always; else the pass runs only where this holds
  // The reduction's own work grows with the pixels (the sums across
  // borders) and takes every thread: an executor hands it the bands one by
  // one rather than run them at once beside it.
  bool reductionWorks = false;
};

// Whether the pass runs, after what the passes before it decided; whether
// a group of passes (PassGroups) does, which runs all its passes if one of
// them must.
inline bool PassRuns(const Pass& pass, const Decisions& decided) { return !pass.needed || pass.needed(decided); }
inline bool GroupRuns(std::span<const Pass> group, const Decisions& decided) {
  return std::any_of(group.begin(), group.end(), [&](const Pass& pass) { return PassRuns(pass, decided); });
}

// The passes of a method, in order.
std::span<const Pass> AnalysisPlan(DetectionMethod method = DetectionMethod::kHueRatio);
// Those that make the ratio image from the picture, and those that detect
// the shadows from it (the window runs them as two commands). The robust
// detection has no passes before its detection: it makes its ratio image,
// each pixel's darkness, as it marks.
std::span<const Pass> RatioImagePasses(DetectionMethod method = DetectionMethod::kHueRatio);
std::span<const Pass> DetectionPasses(DetectionMethod method = DetectionMethod::kHueRatio);
// The plan that `passes` are a part of.
std::span<const Pass> PlanHolding(std::span<const Pass> passes);

// What an executor keeps of the optional planes (PlaneUse::optional): lumas
// (the mapping writes them, the region passes read them instead of the
// picture), the detection picture (the final marks read the picture), and
// the near infrared (read with the picture where the source has it).
struct Keeping {
  bool lumas = true;
  bool detection = true;
  bool nir = false;
};

// Whether a pass reads `plane`, whether it writes it, as an executor that
// keeps `keeping`, and the halo it reads it with.
bool ReadsPlane(const Pass& pass, PlaneName plane, Keeping keeping = {});
bool WritesPlane(const Pass& pass, PlaneName plane, Keeping keeping = {});
int HaloOf(const Pass& pass, PlaneName plane);

// How a group of passes (PassGroups) uses a plane: at all; whether the
// first of its passes to use it reads it (its rows then come from before
// the group; else a pass of the group makes them); whether a pass of the
// group writes it; with which halo.
struct GroupUse {
  bool used = false;
  bool readFirst = false;
  bool written = false;
  int halo = 0;
};
GroupUse UseInGroup(std::span<const Pass> group, PlaneName plane, Keeping keeping);
// Whether a pass of the plan after `group` (a span of an AnalysisPlan()) reads
// or writes the plane.
bool ReadAfter(std::span<const Pass> group, PlaneName plane, Keeping keeping);
bool WrittenAfter(std::span<const Pass> group, PlaneName plane, Keeping keeping);

// The passes cut into groups that run one band after another without a
// reduction between them: a pass joins the group of the one before it when
// that one hands nothing on, it reads no halo, and both are region passes
// or neither is. An executor that moves
// each band's planes from storage runs a group's steps on a band at once.
std::vector<std::span<const Pass>> PassGroups(std::span<const Pass> passes);

// The bands' findings of a pass, in band order, through its reduction.
void ReduceFindings(const Pass& pass, std::vector<Findings> found, const BandLayout& layout, Decisions& decided,
                    int threads);

}  // namespace sd
