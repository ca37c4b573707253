// The steps and reductions of the passes of the plan (plan.cpp puts them in
// order). Each step works on one band, each reduction takes the bands'
// findings; see plan.h for what they are handed.
#pragma once

#include <memory>

#include "analysis/plan.h"

namespace sd::passes {

// The ratio image (ratio_passes.cpp).
Findings CountBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> ChooseMappingThreshold(const BandLayout& layout, int threads);
Findings MapBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
Findings FindLargestEnergy(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> ChooseEnergyScale(const BandLayout& layout, int threads);
Findings SmoothBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);

// The detection (region_passes.cpp).
Findings CountBandRatioImage(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> ChooseDetectionThreshold(const BandLayout& layout, int threads);
Findings RefineCandidates(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> JoinCandidateRegions(const BandLayout& layout, int threads);
Findings RefineRejected(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> JoinRejectedRegions(const BandLayout& layout, int threads);
Findings TestSurroundAndContact(Band& band, const Decisions& decided, const BandDecisions& own,
                                const AnalysisOptions& how);
std::unique_ptr<Reducer> JoinTestedRegions(const BandLayout& layout, int threads);
bool SomeRegionCrossesABorder(const Decisions& decided);
Findings CollectBorderRows(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> SumAcrossBorders(const BandLayout& layout, int threads);
Findings FinishMarks(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> CountShadow(const BandLayout& layout, int threads);

// The robust detection (robust_passes.cpp); its final marks are FinishMarks.
Findings CountPixelsWithData(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
std::unique_ptr<Reducer> SumPixelsWithData(const BandLayout& layout, int threads);
Findings MarkRobustBand(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);

}  // namespace sd::passes
