// The analysis of a picture too large to hold in memory: the plan's passes
// over stripes of rows, one stripe after another, the planes between the
// passes in temporary files, the results written as they are made. The
// bytes equal those of the analysis of the whole picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/analysis_options.h"
#include "core/progress.h"
#include "picture/row_stream.h"

namespace sd {

// Where the results go; a null sink is not written. Colour sinks take the
// detection picture; gray sinks the ratio image, the shadow mask (255 shadow,
// 0 not) and the mark codes. Each row comes with its validity (0 for a
// pixel without data, else 1). The caller commits the sinks.
struct StripeSinks {
  RowSink* detection = nullptr;
  RowSink* ratio = nullptr;
  RowSink* mask = nullptr;
  RowSink* marks = nullptr;
};

struct StripeSettings {
  int rows = 256;         // rows of a stripe (1 or more)
  std::string tempDir;    // the folder of the temporary planes
  AnalysisOptions how;    // every choice gives the same bytes
  Progress progress = [](const std::string&, double) {};  // after each stripe of each pass
};

// Gives the sinks once the first pass has seen whether any pixel lacks data
// (a source may say it has validity and have none: its results are then
// those of a picture without).
using SinkOpener = std::function<StripeSinks(bool someWithoutData)>;

// Throws sd::Error for a picture whose rows are too wide for the planes of
// the stripes (more than about 715 million pixels).
void CheckStripeWidth(int width, int height);

// The bytes of temporary files the analysis of a width x height picture in
// stripes takes (`validity`: the source says which pixels have data; `nir`:
// it has a near-infrared band).
std::int64_t StripeTemporaryBytes(int width, int height, bool validity, bool nir = false);

// Analyses the picture of `source` (at least 5 x 5, else sd::Error) into the
// sinks; returns the number of shadow pixels. Reads the source once. Throws
// sd::Error (the source's, the sinks' and the temporary files' messages),
// std::bad_alloc.
std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks);

}  // namespace sd
