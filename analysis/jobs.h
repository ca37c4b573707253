// The jobs every front end runs: what a run reads and writes, picture by
// picture, and the work of one picture (read, analysed whole or in stripes,
// its results written).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compensate/compensate.h"
#include "compensate/compensation_options.h"
#include "analysis/stripes.h"
#include "core/analysis_options.h"
#include "core/progress.h"
#include "geo/geo_picture.h"
#include "geo/overviews.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd {

// One extra picture a run may write: not asked for (nullopt), asked for
// with a file name, or asked for without one (empty: named after the input
// in the output folder).
using ExtraOutput = std::optional<std::string>;

// What a run reads and writes, as the command line asks for it.
struct RunRequest {
  std::vector<std::string> inputs;  // in the order given
  std::string result;               // the detection picture of the one input
  std::string outDir;               // the folder of every result
  ExtraOutput ratio;
  ExtraOutput mask;
  geo::CodesNoData maskNoData = geo::kCodesNoData;  // the mask GeoTIFF's value at pixels without data
  ExtraOutput marks;
  ExtraOutput polygons;           // shadow polygons (.gpkg, .geojson, .fgb, .shp)
  std::int64_t minPixels = 0;     // smaller regions get no polygon
  std::string format;             // the file type of results in outDir; empty: bmp, tif when georeferenced
  geo::RasterOptions raster;      // how GDAL rasters become colour pictures
  ExtraOutput compensated;
  ExtraOutput edges;
  ExtraOutput detail;
  CompensationOptions compensation;  // its threads are those of `threads`
  int threads = 0;                   // worker threads of the analysis, 0 = one per core
  DetectionMethod method = DetectionMethod::kHueRatio;
  std::int64_t memory = 0;           // the memory budget in bytes, 0 = the default budget
  std::string tempDir;               // the folder of temporary planes; empty = the system's
};

// One input and the files made from it; an empty name is not written.
struct Job {
  std::string input;
  std::string result;
  std::string ratio;
  std::string mask;
  geo::CodesNoData maskNoData = geo::kCodesNoData;  // what a GeoTIFF mask holds at pixels without data
  std::string marks;
  std::string polygons;
  std::int64_t minPixels = 0;  // regions of fewer pixels get no polygon
  geo::RasterOptions raster;   // how a GDAL raster becomes a colour picture
  std::string compensated;
  std::string edges;
  std::string detail;
  int threads = 0;  // of the analysis, 0 = one per core
  DetectionMethod method = DetectionMethod::kHueRatio;
  CompensationOptions compensation;
  std::int64_t memory = 0;  // the memory budget in bytes, 0 = DefaultMemoryBudget()
  std::string tempDir;      // the folder of the temporary planes of stripes, empty = the system's

  // Whether any of the compensation's results is asked for.
  bool Compensates() const { return !compensated.empty() || !edges.empty() || !detail.empty(); }
  AnalysisOptions How() const { return {.threads = threads, .method = method}; }
};

// Whether GDAL reads the job's picture or writes one of its results (its
// libraries and buffers take more memory). Throws sd::Error when the input
// cannot be opened.
bool UsesGdal(const Job& job);

// A run that must not start: its message names the clash.
class PlanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The jobs of `request`, in input order. With an output folder, the outputs
// of INPUT are DIR/NAME.shadows.EXT, .ratio.EXT, .mask.EXT, .marks.EXT,
// .compensated.EXT, .edges.EXT, .detail.EXT and NAME.shadows.gpkg, NAME
// being INPUT's file name without its last extension and EXT the format (by
// default bmp, or tif for an input that has a georeference). Throws
// PlanError when an output is the same file as an input, two outputs are
// the same file, or, with an output folder, two inputs have the same NAME
// (naming both), before anything is read or written.
std::vector<Job> PlanJobs(const RunRequest& request);

// What the analysis of one picture gives.
struct Analysis {
  Bitmap ratio;  // the ratio image
  DetectionResult detection;
  Bitmap original;                 // the picture as analysed (24-bit), if kept
  geo::Georeference georeference;  // the picture's, for its results
  ValidityPlane valid;             // the pixels with data; empty: all
  std::int64_t shadowPixels = 0;
  std::optional<geo::SampleRange> scale;  // the map of samples wider than a byte, if any (GeoPicture::scale)
};

// Reads the picture at `input` (geo::LoadGeoPicture with `raster`) and
// computes its ratio image and detection as the window does (an 8-bit
// picture read through its palette as colour), leaving pixels without data
// out, as `how` asks (its threads and engine give the same bytes; without
// its pixelMetres, the picture's georeference gives them). Throws sd::Error (the system's message), TooLargeError for a
// picture of more than `maxPixels` pixels (before reading its pixels),
// std::bad_alloc.
// The picture is kept in `original` where `keepOriginal` asks for it (the
// compensation reads it); else its memory holds the detection picture.
Analysis AnalyseFile(const std::string& input, AnalysisOptions how, const geo::RasterOptions& raster = {},
                     std::int64_t maxPixels = kMaxPixels, bool keepOriginal = false);

// The two halves of AnalyseFile: the reading (as 24-bit), which throws what
// AnalyseFile throws before analysing, and the analysis.
geo::GeoPicture LoadForAnalysis(const std::string& input, const geo::RasterOptions& raster, std::int64_t maxPixels);
Analysis AnalyseLoaded(geo::GeoPicture picture, AnalysisOptions how, bool keepOriginal = false);

// Writes the asked-for results of a picture analysed whole (every file
// atomically), telling `progress` (if given) kFinishingFiles as they are
// written. Throws sd::Error (the system's message), std::bad_alloc.
void WriteResults(const Job& job, const Analysis& analysis, const Progress& progress = {});

// The shadow mask of final marks: 255 where the mark is shadow (a candidate,
// or re-accepted), 0 elsewhere, as an 8-bit gray picture.
Bitmap MaskPicture(const BytePlane& marks);

// What a run tells of its picture, for a caller that reports on it (the
// Python batch's summary).
struct JobSummary {
  int width = 0;
  int height = 0;
  std::int64_t shadowPixels = 0;
  std::string plan;     // how the analysis used the memory budget, for --verbose
  StripeReport passes;  // a run in stripes: its passes' times and temporary bytes
  // The map of samples wider than a byte, where the raster has them and it
  // was found from its samples (Job::raster gave none).
  std::optional<geo::SampleRange> automaticScale;
};

// Reads the input, computes the ratio image and the detection as the window
// does (an 8-bit picture read through its palette as colour), and writes the
// asked-for results with the picture's georeference. A picture whose
// analysis does not fit the job's memory budget is analysed in stripes
// (RunJobInStripes), with the same bytes; the passes of either are told to
// `progress` if given; one asked to stop (`interrupted`, if given) throws sd::Error
// "Interrupted" between two stripes, leaving no file behind. Throws
// sd::Error (the system's message), std::bad_alloc.
JobSummary RunJob(const Job& job, const Progress& progress = {}, const std::atomic<bool>* interrupted = nullptr);

}  // namespace sd
