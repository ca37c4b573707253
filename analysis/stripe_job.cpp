/*
 * Runs one job stripe by stripe within a memory budget. It opens the source to learn its size,
 * refuses what cannot fit, and plans the stripes and the place of each plane. The analysis then
 * gets the source, the settings and a callback that opens the results. The sinks belong to the
 * job's function and the analysis borrows pointers to them; they are committed once it has
 * returned, so a failure during the analysis leaves none committed.
 */
#include "analysis/stripe_job.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/memory_model.h"
#include "analysis/plan.h"
#include "analysis/stripes.h"
#include "core/error.h"
#include "core/sizes.h"
#include "geo/geo_writer.h"
#include "geo/row_sinks.h"
#include "geo/row_sources.h"
#include "picture/picture_file.h"
#include "shadow/robust_shadow.h"

namespace sd {
namespace {

namespace fs = std::filesystem;

std::string TemporaryFolder(const Job& job) {
  if (!job.tempDir.empty()) return job.tempDir;
  // The form with an error code does not throw for a missing system folder, which leaves room for
  // the fallback.
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  return error ? "/tmp" : folder.string();
}

// Refuses, before any work, a run whose temporary planes cannot fit.
void CheckTemporarySpace(const std::string& folder, double needed) {
  // A run with its planes all in memory uses no folder, so an unusable one does not stop it here.
  if (needed == 0) return;
  std::error_code error;
  const fs::space_info space = fs::space(folder, error);
  if (error) throw Error("Cannot use the temporary folder " + folder + ": " + error.message());
  // The space an unprivileged process may use, which can be less than what is free on the disk.
  const double available = static_cast<double>(space.available);
  if (needed > available) {
    throw Error("needs " + FormatBytes(needed) + " of temporary space in " + folder + ", " +
                FormatBytes(available) + " are free (see --temp-dir)");
  }
}

// The planes of `plan` kept in memory or in files, by name.
std::string PlanesText(const StripePlan& plan, const PlaneShape& shape, bool inMemory) {
  std::string names;
  for (const PlaneName plane : kPlaneNames) {
    if (!shape.Kept(plane) || Chosen(plan.inMemory, plane) != inMemory) continue;
    names += (names.empty() ? "" : ", ") + std::string(PlaneText(plane));
  }
  return names;
}

// How the run spends its budget, for --verbose.
std::string PlanText(const StripePlan& plan, const PlaneShape& shape, std::int64_t budget, const BandCut& cut) {
  std::string text = "memory budget " + FormatBytes(static_cast<double>(budget)) + ": " +
                     std::to_string(cut.Count()) + " stripes of " + std::to_string(plan.rows) + " rows, " +
                     std::to_string(plan.lanes) + " at once; ";
  // Either part is left out when it holds no bytes; the comma before the second is needed only
  // when both are there.
  if (plan.memoryBytes > 0)
    text += "in memory " + FormatBytes(plan.memoryBytes) + " (" + PlanesText(plan, shape, true) +
            ")";
  if (plan.fileBytes > 0)
    text += std::string(plan.memoryBytes > 0 ? ", " : "") + "in temporary files " +
            FormatBytes(plan.fileBytes) + " (" + PlanesText(plan, shape, false) + ")";
  return text;
}

// The outputs that need the whole picture in memory.
void RefuseWholePictureOutputs(const Job& job, int width, int height, std::int64_t budget) {
  // A job comes here because the analysis of the whole picture did not fit, so asking for either
  // output is enough to be refused. The bytes worked out below serve the message and are not
  // compared with the budget.
  if (job.polygons.empty() && !job.Compensates()) return;
  const double needed = WholePictureBytes(width, height, job.Compensates(), UsesGdal(job));
  throw Error("the picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
              FormatBytes(needed) + " for --polygons and the compensation, more than the memory budget of " +
              FormatBytes(static_cast<double>(budget)) +
              " (see --memory); its -o, --ratio, --mask and --marks results need less");
}

// The rows beyond a stripe that the job's passes read: the robust
// detection's windows.
int HaloRows(const Job& job) { return job.method == DetectionMethod::kRobust ? RobustHalo() : 0; }

// Refuses, before any work, a picture whose smallest stripe does not fit
// the budget: it would take memory beyond it.
void RefuseStripesBeyondTheBudget(const Job& job, int width, int height, std::int64_t budget) {
  const double needed = SmallestStripeBytes(width, HaloRows(job));
  // A stripe may take three quarters of the budget, and the message turns its need back into a
  // whole budget. With a budget of 400 MB the limit is 300 MB; a stripe of 330 MB is refused and
  // asks for 330 / 3 * 4 = 440 MB.
  if (needed <= static_cast<double>(budget / 4 * 3)) return;
  throw Error("the picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
              FormatBytes(needed / 3 * 4) + " for a stripe of one row, more than the memory budget of " +
              FormatBytes(static_cast<double>(budget)) + " (see --memory)");
}

// Refuses, before any work, a picture whose decoder holds more of it than
// half the budget however few rows it gives at a time.
void RefuseWholeDecodingBeyondTheBudget(const Job& job, const RowSource& source, std::int64_t budget) {
  const std::int64_t held = source.WholeBytes();
  // Exactly half still passes: with a budget of 1000 MB, 500 MB held is accepted.
  if (held <= budget / 2) return;
  throw Error("Cannot read file " + job.input + ": its rows come only once the whole picture is decoded (a " +
              "progressive JPEG or an interlaced PNG), which needs " + FormatBytes(static_cast<double>(held)) +
              ", more than half the memory budget of " + FormatBytes(static_cast<double>(budget)) + " (see --memory)");
}

// Refuses, before any work, a result its format cannot hold (a BMP of more
// than 4 GB, a JPEG of more than 65500 pixels a side); GeoTIFF results are
// BigTIFF where they need to be.
void RefuseResultsTooLargeForTheirFormat(const Job& job, int width, int height) {
  // Each path goes with its pixel format because the size of a file depends on it: three bytes a
  // pixel for the result, one for the others.
  const std::pair<const std::string*, PixelFormat> results[] = {{&job.result, PixelFormat::Bgr24},
                                                                {&job.ratio, PixelFormat::Indexed8},
                                                                {&job.mask, PixelFormat::Indexed8},
                                                                {&job.marks, PixelFormat::Indexed8}};
  for (const auto& [path, format] : results) {
    // An empty path is a result that was not asked for.
    if (path->empty() || geo::HasTiffExtension(*path)) continue;
    try {
      CheckPictureFileSize(*path, width, height, format);
    } catch (const Error& e) {
      // The path goes into the message so that the user can tell which of the four results was
      // refused.
      throw Error("Cannot write file " + *path + ": " + e.what());
    }
  }
}

}  // namespace

JobSummary RunJobInStripes(const Job& job, std::int64_t budget, const Progress& progress,
                           const std::atomic<bool>* interrupted) {
  geo::RasterOptions raster = job.raster;
  raster.readers = ThreadCount(job.threads);  // the stripes at work each read their own rows
  geo::OpenedRows opened = geo::OpenRowSource(job.input, raster);
  RowSource& source = *opened.rows;
  const int width = source.Width(), height = source.Height();
  // Comes before the plan because the bytes of a plane's row are held in an int, which three bytes
  // a pixel and the padding must fit.
  CheckStripeWidth(width, height);
  RefuseWholePictureOutputs(job, width, height, budget);
  RefuseResultsTooLargeForTheirFormat(job, width, height);
  RefuseStripesBeyondTheBudget(job, width, height, budget);
  RefuseWholeDecodingBeyondTheBudget(job, source, budget);
  // Built from the same values as the shape in AnalyseInStripes, so that the plan places the very
  // planes the run will keep.
  const PlaneShape shape{width, height, source.HasValidity(), source.HasNearInfrared(), job.method};
  const StripePlan plan = PlanStripes(budget, shape, HaloRows(job), ThreadCount(job.threads));
  const std::string folder = TemporaryFolder(job);
  // Has to follow the plan, which decides how many bytes go to files.
  CheckTemporarySpace(folder, plan.fileBytes);

  // Owns the sinks until the commits at the end. The analysis holds plain pointers to them, which
  // stay valid as the vector grows because the sinks themselves do not move.
  std::vector<std::unique_ptr<RowSink>> sinks;
  // Called by AnalyseInStripes after the passes that read the source, when the count of pixels
  // with data is known; the files are told from the start whether some pixels have none.
  const auto openSinks = [&](bool someWithoutData) {
    using geo::Overviews;
    const auto sink = [&](const std::string& path, PixelFormat format, Overviews overviews,
                          geo::CodesNoData noData = geo::kCodesNoData) -> RowSink* {
      // Null tells the analysis to skip this output; without a detection sink it does not make the
      // detection picture at all.
      if (path.empty()) return nullptr;
      sinks.push_back(geo::CreateRowSink(path, width, height, format, opened.georeference, someWithoutData,
                                          MakeGrayPalette(), job.threads, overviews, noData));
      return sinks.back().get();
    };
    // Codes (the mask, the marks) get the nearest pixel's overviews.
    return StripeSinks{sink(job.result, PixelFormat::Bgr24, Overviews::kAveraged),
                       sink(job.ratio, PixelFormat::Indexed8, Overviews::kAveraged),
                       sink(job.mask, PixelFormat::Indexed8, Overviews::kNearest, job.maskNoData),
                       sink(job.marks, PixelFormat::Indexed8, Overviews::kNearest)};
  };

  StripeSettings settings;
  settings.rows = plan.rows;
  settings.lanes = plan.lanes;
  settings.inMemory = plan.inMemory;
  settings.tempDir = folder;
  settings.how = job.How();
  // Must follow the line above, which replaces all the options. The robust detection derives its
  // lit radius from this size.
  settings.how.pixelMetres = geo::PixelMetres(opened.georeference);
  // Called by the stripes in their order as each is handed over. A throw from here is recorded as
  // that stripe's failure, ends the others and comes out of AnalyseInStripes; in the loop below it
  // stops the run before the next file.
  settings.progress = [&](const std::string& pass, double done) {
    if (interrupted && interrupted->load()) throw Error("Interrupted");
    if (progress) progress(pass, done);
  };
  JobSummary summary;
  summary.width = width;
  summary.height = height;
  summary.plan = PlanText(plan, shape, budget, BandCut{height, plan.rows});
  // The analysis appends its passes here through the pointer, so the summary must outlive the
  // call.
  settings.report = &summary.passes;
  summary.shadowPixels = AnalyseInStripes(source, settings, openSinks);
  // Told only when the job sets no scale of its own and the source has one to give.
  if (!job.raster.scale && opened.scale) summary.automaticScale = opened.scale();
  const auto started = std::chrono::steady_clock::now();
  // Commits in the order of opening: result, ratio, mask, marks, less those not asked for. With
  // four files the progress goes 0, 0.25, 0.5, 0.75, and the call after the loop makes it 1, also
  // when there are no files.
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    settings.progress(kFinishingFiles, double(i) / sinks.size());
    sinks[i]->Commit();
  }
  settings.progress(kFinishingFiles, 1);
  const std::chrono::duration<double> finishing = std::chrono::steady_clock::now() - started;
  // The 1 is the number of lanes, as the files are completed one after another.
  summary.passes.passes.push_back({kFinishingFiles, finishing.count(), 1});
  return summary;
}

}  // namespace sd
