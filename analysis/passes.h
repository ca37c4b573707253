// The steps and reductions of the passes of the plan (plan.cpp puts them in
// order). Each step works on one band; see plan.h for what they are handed.
#pragma once

#include <vector>

#include "analysis/plan.h"

namespace sd::passes {

// The ratio image (ratio_passes.cpp).
Findings CountBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void ChooseMappingThreshold(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
Findings MapBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
Findings FindLargestEnergy(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void ChooseEnergyScale(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
Findings SmoothBandRatios(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);

// The detection (region_passes.cpp).
Findings CountBandRatioImage(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void ChooseDetectionThreshold(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
Findings RefineCandidates(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void JoinCandidateRegions(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
Findings RefineRejected(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void JoinRejectedRegions(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
Findings TestSurroundAndContact(Band& band, const Decisions& decided, const BandDecisions& own,
                                const AnalysisOptions& how);
void JoinTestedRegions(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
bool SomeRegionCrossesABorder(const Decisions& decided);
Findings SumAcrossBorders(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void DecideAcrossBorders(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);
Findings FinishMarks(Band& band, const Decisions& decided, const BandDecisions& own, const AnalysisOptions& how);
void CountShadow(std::vector<Findings>& found, const BandLayout& layout, Decisions& decided);

}  // namespace sd::passes
