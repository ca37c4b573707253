/*
 * Plans the jobs of a run and carries each one out. PlanJobs makes one Job per input and refuses
 * clashing file names before any analysis. RunJob tries the picture whole through AnalyseFile and
 * turns to RunJobInStripes when TooLargeError reports that it exceeds the pixel limit taken from
 * the memory budget. AnalyseFile reaches the same Analysis by two routes, counting while rows are
 * decoded or loading the picture first. WriteResults saves what the job names, and its
 * compensation needs the original picture, so the analysis must have been told to keep it.
 */
#include "analysis/jobs.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "analysis/memory_model.h"
#include "analysis/stripe_job.h"
#include "analysis/whole_picture.h"
#include "core/error.h"
#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
#include "geo/shadow_polygons.h"
#include "geo/side_mask.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "picture/row_sources.h"
#include "shadow/shadow_mask.h"
#include "core/sizes.h"

namespace sd {
namespace {

namespace fs = std::filesystem;

// The name two paths of the same file share (through links and ".."), as
// far as the file system can tell before the file exists.
std::string SameFileKey(const std::string& path) {
  std::error_code error;
  const fs::path key = fs::weakly_canonical(fs::absolute(path, error), error);
  // When the file system cannot resolve the path, only its text is tidied: /data/out/../a.bmp
  // becomes /data/a.bmp, with links left unresolved.
  return error ? fs::absolute(path).lexically_normal().string() : key.string();
}

std::string BatchName(const RunRequest& options, const std::string& input, const std::string& suffix) {
  return (fs::path(options.outDir) / (fs::path(input).stem().string() + suffix)).string();
}

// The file type of an input's --out-dir results.
std::string BatchFormat(const RunRequest& options, const std::string& input) {
  if (!options.format.empty()) return options.format;
  return geo::GeoreferenceOfFile(input).Empty() ? "bmp" : "tif";
}

// Refuses inputs whose --out-dir results would have the same names (NAME
// is the input's file name without its extension): each would overwrite
// the other's, or leave results that cannot be told apart.
void RefuseSameNamedInputs(const RunRequest& options) {
  std::map<std::string, std::string> named;  // NAME -> input
  for (const std::string& input : options.inputs) {
    // emplace leaves an existing entry alone, so `other` then points to the earlier input with
    // this name, which the messages below need.
    const auto [other, added] = named.emplace(fs::path(input).stem().string(), input);
    if (added) continue;
    // Tells a repeated picture from two different ones that share a name: a.bmp and ./a.bmp are
    // the same file, while x/a.bmp and y/a.bmp merely collide in the output folder.
    if (SameFileKey(other->second) == SameFileKey(input)) {
      throw PlanError(other->second == input ? input + " is given twice"
                                             : other->second + " and " + input + " are the same picture");
    }
    throw PlanError(other->second + " and " + input + " would both write their results as " +
                    BatchName(options, input, ".*") + ": rename one, or give them different --out-dir folders");
  }
}

}  // namespace

bool UsesGdal(const Job& job) {
  if (!job.polygons.empty() || !geo::ReadByOwnReaders(job.input) || geo::SideMaskOf(job.input)) return true;
  // Polygons were settled above whatever their extension; the other results count only when their
  // name has a TIFF extension. Names that are empty are not written.
  return std::ranges::any_of(std::initializer_list<const std::string*>{&job.result, &job.ratio, &job.mask, &job.marks,
                                                                       &job.compensated, &job.edges, &job.detail},
                             [](const std::string* path) { return geo::HasTiffExtension(*path); });
}

Bitmap MaskPicture(const BytePlane& marks) { return GrayBitmapFromPlane(ShadowMask(marks)); }

std::vector<Job> PlanJobs(const RunRequest& options) {
  const bool batch = !options.outDir.empty();
  if (batch) RefuseSameNamedInputs(options);
  std::vector<Job> jobs;
  std::map<std::string, std::string> inputs;  // same-file key -> input
  // Every input is entered before the first output is claimed, so a result of the first job that
  // would overwrite the last input is caught too.
  for (const std::string& input : options.inputs) inputs.emplace(SameFileKey(input), input);

  std::map<std::string, std::string> outputs;  // same-file key -> output
  const auto claim = [&](const std::string& output) {
    if (output.empty()) return;
    const std::string key = SameFileKey(output);
    if (const auto input = inputs.find(key); input != inputs.end()) {
      throw PlanError(output + " would overwrite the input " + input->second);
    }
    // The key is compared rather than the text, so two spellings of one path clash as well. The
    // outputs of all jobs share this map.
    if (!outputs.emplace(key, output).second) throw PlanError("two results would be written to " + output);
  };
  const auto name = [&](const std::string& input, const ExtraOutput& extra, const std::string& suffix) -> std::string {
    // Not asked for and asked for without a name differ here: with an output folder, an empty name
    // still yields a file named after the input, and a name that was given is ignored.
    if (!extra) return "";
    return batch ? BatchName(options, input, suffix) : *extra;
  };

  for (const std::string& input : options.inputs) {
    const std::string extension = batch ? "." + BatchFormat(options, input) : "";
    Job job;
    job.threads = options.threads;
    job.method = options.method;
    job.raster = options.raster;
    // The method decides this, replacing whatever the request's raster options held.
    job.raster.nearInfrared = options.method == DetectionMethod::kRobust;
    // The raster gets the budget already resolved, while job.memory below keeps 0 for the default
    // and RunJob resolves it again.
    job.raster.memoryBudget = options.memory > 0 ? options.memory : DefaultMemoryBudget();
    job.minPixels = options.minPixels;
    job.maskNoData = options.maskNoData;
    job.input = input;
    // Without an output folder each input gets the same result name, so a second input makes
    // claim() throw when that name is not empty.
    job.result = batch ? BatchName(options, input, ".shadows" + extension) : options.result;
    job.ratio = name(input, options.ratio, ".ratio" + extension);
    job.mask = name(input, options.mask, ".mask" + extension);
    job.marks = name(input, options.marks, ".marks" + extension);
    // The polygon file keeps this extension whatever picture format was chosen.
    job.polygons = name(input, options.polygons, ".shadows.gpkg");
    job.compensated = name(input, options.compensated, ".compensated" + extension);
    job.edges = name(input, options.edges, ".edges" + extension);
    job.detail = name(input, options.detail, ".detail" + extension);
    job.compensation = options.compensation;
    job.compensation.threads = options.threads;
    job.memory = options.memory;
    job.tempDir = options.tempDir;
    for (const std::string* output : {&job.result, &job.ratio, &job.mask, &job.marks, &job.polygons, &job.compensated,
                                      &job.edges, &job.detail})
      claim(*output);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

geo::GeoPicture LoadForAnalysis(const std::string& input, const geo::RasterOptions& raster, std::int64_t maxPixels) {
  geo::GeoPicture picture = geo::LoadGeoPicture(input, raster, maxPixels);
  // Gray and palette pictures become 24-bit here, so that the analysis and the compensation meet a
  // single pixel format.
  if (picture.picture.Format() != PixelFormat::Bgr24) picture.picture = ToBgr24(picture.picture);
  return picture;
}

namespace {

// The analysis of a picture analysed whole, the picture kept where
// `keepOriginal` asks for it (the compensation reads it).
Analysis AnalysisOf(PictureAnalysis made, geo::GeoPicture picture) {
  Analysis analysis;
  analysis.ratio = std::move(made.ratio);
  analysis.detection = std::move(made.detection);
  analysis.original = std::move(made.picture);
  analysis.shadowPixels = made.shadowPixels;
  analysis.georeference = std::move(picture.georeference);
  analysis.valid = std::move(picture.valid);
  analysis.scale = picture.scale;
  return analysis;
}

}  // namespace

Analysis AnalyseLoaded(geo::GeoPicture picture, AnalysisOptions how, bool keepOriginal) {
  // Zero means that the caller gave no pixel size; a size that was given wins over the
  // georeference.
  if (how.pixelMetres == 0) how.pixelMetres = geo::PixelMetres(picture.georeference);
  // Only the pixels are moved out here. The validity and near-infrared planes are still read
  // during the call, so the rest of `picture` may be moved only afterwards.
  PictureAnalysis made = AnalysePicture(std::move(picture.picture), picture.valid, how, keepOriginal, &picture.nir);
  return AnalysisOf(std::move(made), std::move(picture));
}

Analysis AnalyseFile(const std::string& input, AnalysisOptions how, const geo::RasterOptions& raster,
                     std::int64_t maxPixels, bool keepOriginal) {
  const auto loadedWhole = [&] {
    return AnalyseLoaded(LoadForAnalysis(input, raster, maxPixels), how, keepOriginal);
  };
  // GDAL's mask beside the picture gives its validity as the picture is read.
  if (!geo::ReadByOwnReaders(input) || geo::SideMaskOf(input)) return loadedWhole();
  // A colour picture of the project's formats is decoded on one thread while
  // others count the ratios of the rows decoded so far.
  const FileSource source(input);
  const std::unique_ptr<RowDecoder> decoder = OpenPictureDecoder(source, input, maxPixels);
  // The decoder has read no rows for us yet, so falling back simply loads the file anew through
  // the general route.
  if (decoder->Format() != PixelFormat::Bgr24) return loadedWhole();
  // This picture carries only a georeference: its validity plane stays empty, which means that all
  // pixels have data, and it has no sample scale.
  geo::GeoPicture picture;
  picture.georeference = geo::ReadWorldFile(input).value_or(geo::Georeference{});
  if (how.pixelMetres == 0) how.pixelMetres = geo::PixelMetres(picture.georeference);
  // Every row decoded.
  Bitmap pixels = Bitmap::Unfilled(decoder->Width(), decoder->Height(), PixelFormat::Bgr24);
  // ReadNextRow takes no row number, so the callback must run once per row, in the decoder's
  // order. The bitmap starts unfilled, and a row means nothing until it has been decoded.
  PictureAnalysis made = AnalyseWhileMaking(
      std::move(pixels), [&](std::uint8_t* row) { decoder->ReadNextRow(row); }, how,
      keepOriginal);
  return AnalysisOf(std::move(made), std::move(picture));
}

void WriteResults(const Job& job, const Analysis& analysis, const Progress& progress) {
  const DetectionResult& detection = analysis.detection;
  const std::initializer_list<const std::string*> files{&job.result, &job.ratio,       &job.mask,  &job.polygons,
                                                       &job.marks,  &job.compensated, &job.edges, &job.detail};
  const auto asked = std::ranges::count_if(files, [](const std::string* path) { return !path->empty(); });
  int written = 0;
  const auto tell = [&] {
    // With 4 files asked for, the third one written reports 0.75. With none asked for, the
    // fraction is 1, which avoids dividing by zero.
    if (progress) progress(kFinishingFiles, asked > 0 ? double(written) / asked : 1);
  };
  const auto wrote = [&] {
    ++written;
    tell();
  };
  tell();
  // Pictures get averaged overviews, codes (the mask, the marks, the edges
  // and details of the compensation) the nearest pixel's.
  using geo::Overviews;
  const auto save = [&](const std::string& path, const Bitmap& picture, Overviews overviews,
                        geo::CodesNoData noData = geo::kCodesNoData) {
    // Returning before wrote() keeps unnamed results out of the progress count, in step with
    // `asked`. The caller has already built the picture argument by then, even if it goes unused.
    if (path.empty()) return;
    geo::SaveGeoPicture(path, picture, analysis.georeference, analysis.valid, job.threads, overviews, noData);
    wrote();
  };
  save(job.result, detection.detection, Overviews::kAveraged);
  save(job.ratio, analysis.ratio, Overviews::kAveraged);
  // The mask and the polygons share one plane, computed once and released at the end of this
  // block, before the compensation needs memory.
  if (!job.mask.empty() || !job.polygons.empty()) {
    const BytePlane shadow = ShadowMask(detection.marks);
    save(job.mask, GrayBitmapFromPlane(shadow), Overviews::kNearest, job.maskNoData);
    if (!job.polygons.empty()) {
      geo::WriteShadowPolygons(job.polygons, shadow, analysis.georeference, job.minPixels);
      wrote();
    }
  }
  save(job.marks, GrayBitmapFromPlane(detection.marks), Overviews::kNearest);
  // Past this point analysis.original is read, which RunJob has kept only when Compensates()
  // holds.
  if (!job.Compensates()) return;
  const CompensationResult compensation = Compensate(analysis.original, detection.marks, job.compensation);
  save(job.compensated, compensation.compensated, Overviews::kAveraged);
  save(job.edges, compensation.edges, Overviews::kNearest);
  save(job.detail, compensation.detail, Overviews::kNearest);
}

JobSummary RunJob(const Job& job, const Progress& progress, const std::atomic<bool>* interrupted) {
  // Resolved once, so that the pixel limit, the run in stripes and the plan text all use the same
  // number.
  const std::int64_t budget = job.memory > 0 ? job.memory : DefaultMemoryBudget();
  Analysis analysis;
  AnalysisOptions how = job.How();
  how.progress = progress;
  geo::RasterOptions raster = job.raster;
  raster.readers = ThreadCount(job.threads);  // a raster's rows read on every core
  try {
    // The limit is the smaller of the general maximum and what the budget allows for this job,
    // given its compensation and use of GDAL. At a limit of 40,000,000 pixels, a picture of 8000 x
    // 6000 (48,000,000) throws and goes to the stripes.
    analysis = AnalyseFile(job.input, how, raster,
                           std::min(kMaxPixels, WholePicturePixels(budget, job.Compensates(), UsesGdal(job))),
                           job.Compensates());
  } catch (const TooLargeError&) {
    // The stripes write their own results and return their own summary, so nothing below runs for
    // them. WriteResults stands outside the try, so an error while writing never starts a second
    // analysis.
    return RunJobInStripes(job, budget, progress, interrupted);
  }
  WriteResults(job, analysis, progress);
  const BytePlane& marks = analysis.detection.marks;
  JobSummary summary;
  summary.width = marks.Width();
  summary.height = marks.Height();
  summary.shadowPixels = analysis.shadowPixels;
  // Reported only when the job gave no scale, so a caller can tell a range found from the samples
  // from one it set itself.
  if (!job.raster.scale) summary.automaticScale = analysis.scale;
  summary.plan = "memory budget " + FormatBytes(static_cast<double>(budget)) + ": analysed whole (up to " +
                 FormatBytes(WholePictureBytes(summary.width, summary.height, job.Compensates(), UsesGdal(job))) +
                 ")";
  return summary;
}

}  // namespace sd
