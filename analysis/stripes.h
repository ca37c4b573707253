// The analysis of a picture too large to analyse whole: the plan's passes
// over stripes of rows, several stripes at once, the planes between the
// passes in memory while the budget holds them and else in temporary files,
// the results written in order as they are made. The bytes equal those of
// the analysis of the whole picture for any stripe height, number of
// stripes at once and choice of planes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/stored_planes.h"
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

// What a run did: each group of passes (by the name of its first) with its
// time and the stripes it ran at once, and the bytes written to temporary
// files.
struct StripeReport {
  struct Group {
    std::string name;
    double seconds = 0;
    int lanes = 1;
    int emptyStripes = 0;  // stripes of empty canvas, whose rows came from one small band (empty_bands.h)
  };
  std::vector<Group> passes;
  std::int64_t temporaryBytesWritten = 0;
};

struct StripeSettings {
  int rows = 256;         // rows of a stripe (1 or more)
  // Stripes whose steps run at once, each on its share of how.threads,
  // where the passes allow (1 or more; a chain of sums runs one at a time).
  int lanes = 1;
  PlaneChoice inMemory{};  // the planes kept in memory; the others in temporary files
  std::string tempDir;     // the folder of the temporary planes
  AnalysisOptions how;     // every choice gives the same bytes
  // After each stripe of each pass, in stripe order; what it throws ends
  // the run.
  Progress progress = [](const std::string&, double) {};
  StripeReport* report = nullptr;  // filled in when given
};

// Gives the sinks once the first pass has seen whether any pixel lacks data
// (a source may say it has validity and have none: its results are then
// those of a picture without).
using SinkOpener = std::function<StripeSinks(bool someWithoutData)>;

// Throws sd::Error for a picture whose rows are too wide for the planes of
// the stripes (more than about 715 million pixels).
void CheckStripeWidth(int width, int height);

// Analyses the picture of `source` (at least 5 x 5, else sd::Error) into the
// sinks; returns the number of shadow pixels. Reads the source once. Throws
// sd::Error (the source's, the sinks' and the temporary files' messages),
// std::bad_alloc.
std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks);

}  // namespace sd
