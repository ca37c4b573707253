#include "stripes/stripe_regions.h"

#include <vector>

#include "core/analysis_options.h"
#include "stripes/border_surround.h"
#include "stripes/region_steps.h"

namespace sd {
namespace {

// The stripes of a picture with what the passes share.
struct Stages {
  StripePlanes& planes;
  StripeCut cut;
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

}  // namespace

void StripeRegionStages(StripePlanes& planes, StripeCut cut, int threshold, int threads,
                        const StripeProgress& progress, const FinalRows& finalRows) {
  threads = ThreadCount(threads);
  const int height = cut.height;
  Stages stages{planes, cut, progress};
  using enum Stages::Marks;

  RefineJoin candidates(RefineMode::kRejectBelowThreshold);
  stages.ForEachStripe("Candidate regions", true, false, kStored, [&](int s, LoadedStripe& stripe) {
    candidates.AddStripe(cut.Stripe(s), height, CandidateStep(stripe, height, threshold, threads));
  });

  RefineJoin rejected(RefineMode::kReacceptAboveLevel);
  stages.ForEachStripe("Rejected regions", true, false, kStored, [&](int s, LoadedStripe& stripe) {
    rejected.AddStripe(cut.Stripe(s), height, RejectedStep(stripe, height, candidates.LevelsOf(s), threads));
  });

  TestedJoin tested;
  stages.ForEachStripe("Surround and contact", true, true, kStored, [&](int s, LoadedStripe& stripe) {
    tested.AddStripe(cut.Stripe(s), height, SurroundStep(stripe, height, rejected.LevelsOf(s), threads));
  });

  std::vector<std::uint8_t> verdicts;
  if (tested.PieceCount() > 0) {
    BorderSurround border(planes.marks.Width(), height, tested.Boxes());
    stages.ForEachStripe("Regions across stripes", false, true, kKept, [&](int s, LoadedStripe& stripe) {
      FeedBorderRows(stripe, height, tested.RegionsOf(s), border, threads);
    });
    verdicts = border.Verdicts();
  }
  // The final marks go to the caller, not back to the plane.
  stages.ForEachStripe("Writing results", false, false, kKept, [&](int s, LoadedStripe& stripe) {
    if (!verdicts.empty()) PaintAcceptedPieces(stripe, height, AcceptedPieces(tested.RegionsOf(s), verdicts), threads);
    finalRows(stripe.rows, stripe.marks.Row(stripe.top));
  });
}

}  // namespace sd
