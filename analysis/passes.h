// The steps and reductions of the passes of the plan (plan.cpp puts them in
// order). Each step works on one band, each reduction takes the bands'
// findings; see plan.h for what they are handed.
#pragma once

#include <memory>

#include "analysis/plan.h"

namespace sd::passes {

// The ratio image (ratio_passes.cpp).
Findings CountBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> ChooseMappingThreshold(const BandLayout& layout);
Findings MapBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
Findings FindLargestEnergy(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> ChooseEnergyScale(const BandLayout& layout);
Findings SmoothBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);

// The detection (region_passes.cpp).
Findings CountBandRatioImage(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> ChooseDetectionThreshold(const BandLayout& layout);
Findings RefineCandidates(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> JoinCandidateRegions(const BandLayout& layout);
Findings RefineRejected(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> JoinRejectedRegions(const BandLayout& layout);
Findings TestSurroundAndContact(Band& band, const Decisions& decided, const BandDecisions& own,
                                const AnalysisOptions& how);
std::unique_ptr<Reducer> JoinTestedRegions(const BandLayout& layout);
bool SomeRegionCrossesABorder(const Decisions& decided);
Findings SumAcrossBorders(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> DecideAcrossBorders(const BandLayout& layout);
Findings FinishMarks(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> CountShadow(const BandLayout& layout);

// The robust detection (robust_passes.cpp); its final marks are FinishMarks.
Findings CountPixelsWithData(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> SumPixelsWithData(const BandLayout& layout);
Findings MarkRobustBand(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);

}  // namespace sd::passes
