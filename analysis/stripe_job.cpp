#include "analysis/stripe_job.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/memory_model.h"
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
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  return error ? "/tmp" : folder.string();
}

// The bytes of the temporary planes. StripeTemporaryBytes counts a row in
// int and the planes in int64, which the largest rasters (2^31 - 1 pixels a
// side) pass; each plane's row being some bytes a pixel and a fixed padding,
// the rows of one and two pixels give the bytes of any width.
double TemporaryBytes(int width, int height, bool validity, bool nir) {
  const std::int64_t onePixel = StripeTemporaryBytes(1, 1, validity, nir);
  const std::int64_t perPixel = StripeTemporaryBytes(2, 1, validity, nir) - onePixel;
  const double row = static_cast<double>(perPixel) * width + static_cast<double>(onePixel - perPixel);
  return row * height;
}

// Refuses, before any work, a run whose temporary planes cannot fit.
void CheckTemporarySpace(const std::string& folder, int width, int height, bool validity, bool nir) {
  std::error_code error;
  const fs::space_info space = fs::space(folder, error);
  if (error) throw Error("Cannot use the temporary folder " + folder + ": " + error.message());
  const double needed = TemporaryBytes(width, height, validity, nir);
  const double available = static_cast<double>(space.available);
  if (needed > available) {
    throw Error("needs " + FormatBytes(needed) + " of temporary space in " + folder + ", " + FormatBytes(available) +
                " are free (see --temp-dir)");
  }
}

// The outputs that need the whole picture in memory.
void RefuseWholePictureOutputs(const Job& job, int width, int height, std::int64_t budget) {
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
  if (needed <= static_cast<double>(budget / 4 * 3)) return;
  throw Error("the picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
              FormatBytes(needed / 3 * 4) + " for a stripe of one row, more than the memory budget of " +
              FormatBytes(static_cast<double>(budget)) + " (see --memory)");
}

// Refuses, before any work, a result its format cannot hold (a BMP of more
// than 4 GB, a JPEG of more than 65500 pixels a side); GeoTIFF results are
// BigTIFF where they need to be.
void RefuseResultsTooLargeForTheirFormat(const Job& job, int width, int height) {
  const std::pair<const std::string*, PixelFormat> results[] = {{&job.result, PixelFormat::Bgr24},
                                                                {&job.ratio, PixelFormat::Indexed8},
                                                                {&job.mask, PixelFormat::Indexed8},
                                                                {&job.marks, PixelFormat::Indexed8}};
  for (const auto& [path, format] : results) {
    if (path->empty() || geo::HasTiffExtension(*path)) continue;
    try {
      CheckPictureFileSize(*path, width, height, format);
    } catch (const Error& e) {
      throw Error("Cannot write file " + *path + ": " + e.what());
    }
  }
}

}  // namespace

JobSummary RunJobInStripes(const Job& job, std::int64_t budget, const Progress& progress,
                           const std::atomic<bool>* interrupted) {
  geo::OpenedRows opened = geo::OpenRowSource(job.input, job.raster);
  RowSource& source = *opened.rows;
  const int width = source.Width(), height = source.Height();
  CheckStripeWidth(width, height);
  RefuseWholePictureOutputs(job, width, height, budget);
  RefuseResultsTooLargeForTheirFormat(job, width, height);
  RefuseStripesBeyondTheBudget(job, width, height, budget);
  const std::string folder = TemporaryFolder(job);
  CheckTemporarySpace(folder, width, height, source.HasValidity(), source.HasNearInfrared());

  std::vector<std::unique_ptr<RowSink>> sinks;
  const auto openSinks = [&](bool someWithoutData) {
    using geo::Overviews;
    const auto sink = [&](const std::string& path, PixelFormat format, Overviews overviews) -> RowSink* {
      if (path.empty()) return nullptr;
      sinks.push_back(geo::CreateRowSink(path, width, height, format, opened.georeference, someWithoutData,
                                          MakeGrayPalette(), job.threads, overviews));
      return sinks.back().get();
    };
    // Codes (the mask, the marks) get the nearest pixel's overviews.
    return StripeSinks{sink(job.result, PixelFormat::Bgr24, Overviews::kAveraged),
                       sink(job.ratio, PixelFormat::Indexed8, Overviews::kAveraged),
                       sink(job.mask, PixelFormat::Indexed8, Overviews::kNearest),
                       sink(job.marks, PixelFormat::Indexed8, Overviews::kNearest)};
  };

  StripeSettings settings;
  settings.rows = StripeRows(budget, width, height, HaloRows(job));
  settings.tempDir = folder;
  settings.how = job.How();
  settings.how.pixelMetres = geo::PixelMetres(opened.georeference);
  settings.progress = [&](const std::string& pass, double done) {
    if (interrupted && interrupted->load()) throw Error("Interrupted");
    if (progress) progress(pass, done);
  };
  const std::int64_t shadowPixels = AnalyseInStripes(source, settings, openSinks);
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    settings.progress(kFinishingFiles, double(i) / sinks.size());
    sinks[i]->Commit();
  }
  settings.progress(kFinishingFiles, 1);
  return {width, height, shadowPixels};
}

}  // namespace sd
