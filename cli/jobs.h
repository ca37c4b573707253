// What a run of shadowdetect reads and writes, picture by picture.
#pragma once

#include <atomic>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/options.h"
#include "geo/geo_picture.h"
#include "compensate/compensate.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd::cli {

// One input and the files made from it; an empty name is not written.
struct Job {
  std::string input;
  std::string result;
  std::string ratio;
  std::string mask;
  std::string marks;
  std::string polygons;
  std::int64_t minPixels = 0;  // regions of fewer pixels get no polygon
  geo::RasterOptions raster;   // how a GDAL raster becomes a colour picture
  std::string compensated;
  std::string edges;
  std::string detail;
  int threads = 0;  // of the analysis, 0 = one per core
  CompensationOptions compensation;
  std::int64_t memory = 0;  // the memory budget in bytes, 0 = DefaultMemoryBudget()
  std::string tempDir;      // the folder of the temporary planes of stripes, empty = the system's

  // Whether any of the compensation's results is asked for.
  bool Compensates() const { return !compensated.empty() || !edges.empty() || !detail.empty(); }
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

// The jobs of `options`, in input order. With --out-dir, the outputs of
// INPUT are DIR/NAME.shadows.EXT, .ratio.EXT, .mask.EXT, .marks.EXT,
// .compensated.EXT, .edges.EXT, .detail.EXT and NAME.shadows.gpkg, NAME
// being INPUT's file name without its last extension and EXT the --format
// (by default bmp, or tif for an input that has a georeference). Throws
// PlanError when
// an output is the same file as an input, or two outputs are the same file,
// before anything is read or written.
std::vector<Job> PlanJobs(const Options& options);

// What the analysis of one picture gives.
struct Analysis {
  Bitmap ratio;  // the ratio image
  DetectionResult detection;
  Bitmap original;                 // the picture as analysed (24-bit), if kept
  geo::Georeference georeference;  // the picture's, for its results
  ValidityPlane valid;             // the pixels with data; empty: all
  std::int64_t shadowPixels = 0;
};

// Reads the picture at `input` (geo::LoadGeoPicture with `raster`) and
// computes its ratio image and detection as the window does (an 8-bit
// picture read through its palette as colour), leaving pixels without data
// out, on `threads` worker threads (0 = one per core; every count gives the
// same bytes). Throws sd::Error (the system's message), TooLargeError for a
// picture of more than `maxPixels` pixels (before reading its pixels),
// std::bad_alloc.
// The picture is kept in `original` where `keepOriginal` asks for it (the
// compensation reads it); else its memory holds the detection picture.
Analysis AnalysePicture(const std::string& input, int threads, const geo::RasterOptions& raster = {},
                        std::int64_t maxPixels = kMaxPixels, bool keepOriginal = false);

// The two halves of AnalysePicture: the reading (as 24-bit), which throws
// what AnalysePicture throws before analysing, and the analysis.
geo::GeoPicture LoadForAnalysis(const std::string& input, const geo::RasterOptions& raster, std::int64_t maxPixels);
Analysis AnalyseLoaded(geo::GeoPicture picture, int threads, bool keepOriginal = false);

// Writes the asked-for results of a picture analysed whole (every file
// atomically). Throws sd::Error (the system's message), std::bad_alloc.
void WriteResults(const Job& job, const Analysis& analysis);

// The shadow mask of final marks: 255 where the mark is shadow (a candidate,
// or re-accepted), 0 elsewhere, as an 8-bit gray picture.
Bitmap MaskPicture(const BytePlane& marks);

// What a run tells of its picture, for a caller that reports on it (the
// Python batch's summary).
struct JobSummary {
  int width = 0;
  int height = 0;
  std::int64_t shadowPixels = 0;
};

// Reads the input, computes the ratio image and the detection as the window
// does (an 8-bit picture read through its palette as colour), and writes the
// asked-for results with the picture's georeference. A picture whose
// analysis does not fit the job's memory budget is analysed in stripes
// (RunJobInStripes), with the same bytes; its passes are shown on
// `progress` if given; one asked to stop (`interrupted`, if given) throws
// sd::Error "Interrupted" between two stripes, leaving no file behind.
// Throws sd::Error (the system's message), std::bad_alloc.
JobSummary RunJob(const Job& job, std::ostream* progress = nullptr, const std::atomic<bool>* interrupted = nullptr);

// Runs `work` for the picture `name`. A failure (an exception) is reported
// to `err` as "shadowdetect: NAME: message" and gives false.
template <typename Work>
bool RunReportingFailure(const std::string& name, std::ostream& err, Work work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    err << "shadowdetect: " << name << ": Out of memory" << std::endl;
  } catch (const std::exception& e) {
    err << "shadowdetect: " << name << ": " << e.what() << std::endl;
  }
  return false;
}

// Runs every job, going on after a failure, which is reported to `err` as
// "shadowdetect: INPUT: message". With `progress`, a line "[i/n] INPUT" goes
// to `err` before each job, and the passes of a picture analysed in stripes
// are shown there. Once `interrupted` (if given) is set, the run stops after
// the stripe or the picture at hand, removing what it was writing, and
// returns 130. Returns the exit status: 0 when every job succeeded, else 1.
// The threads (the jobs' own count, or one per core the process may run on)
// analyse one picture at a time, or, with 8 or more, a picture for every 4
// threads side by side. A picture that fits its share of the memory budget
// (the budget over the pictures analysed at once and one more being
// written) has its results written on a thread of their own while the next
// ones are analysed; a larger one runs alone. The failures are still
// reported in the jobs' order.
int RunJobs(const std::vector<Job>& jobs, std::ostream& err, bool progress,
            const std::atomic<bool>* interrupted = nullptr);

}  // namespace sd::cli
