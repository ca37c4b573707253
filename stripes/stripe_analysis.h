// The analysis of a picture too large to hold in memory: the ratio image and
// the detection computed stripe by stripe, the planes between the passes in
// temporary files, the results written as they are made. The bytes equal
// those of RatioImage and DetectShadows on the whole picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "picture/row_stream.h"
#include "stripes/stripe_planes.h"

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
  int rows = 256;       // rows of a stripe (1 or more)
  std::string tempDir;  // the folder of the temporary planes
  int threads = 0;      // 0 = one per core; every count gives the same bytes
  StripeProgress progress = [](const std::string&, double) {};
};

// The number of passes AnalyseInStripes makes (for a progress display).
inline constexpr int kStripePasses = 9;

// Gives the sinks once the first pass has seen whether any pixel lacks data
// (a source may say it has validity and have none: its results are then
// those of a picture without).
using SinkOpener = std::function<StripeSinks(bool someWithoutData)>;

// Analyses the picture of `source` (at least 5 x 5, else sd::Error) into the
// sinks; returns the number of shadow pixels. Reads the source once. Needs
// kTemporaryBytesPerPixel bytes a pixel in the temporary folder. Throws
// sd::Error (the source's, the sinks' and the temporary files' messages),
// std::bad_alloc.
std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks);

}  // namespace sd
