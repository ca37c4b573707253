// The work of one picture too large for the whole-picture analysis within
// the run's memory budget: read, analysed and written stripe by stripe.
#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/jobs.h"

namespace sd {

// Runs `job` in stripes of as many rows as `budget` bytes allow, the
// temporary planes in job.tempDir (refused before any work, with the space
// it needs and the space there is, when that folder has too little), the
// results written as they are made and committed at the end. The passes are
// told to `progress` if given, then kFinishingFiles. Throws sd::Error (the
// system's message), "Interrupted" after the stripe at hand once
// `interrupted` (if given) is set, std::bad_alloc.
JobSummary RunJobInStripes(const Job& job, std::int64_t budget, const Progress& progress,
                           const std::atomic<bool>* interrupted = nullptr);

// The last pass a run in stripes tells of, after the analysis: the result
// files completed (a GeoTIFF's overviews and compression).
inline constexpr const char* kFinishingFiles = "Finishing files";

}  // namespace sd
