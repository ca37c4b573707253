// The extension module _shadowdetect: numpy arrays and paths in, the library's
// analysis and the command line's jobs called as they are, arrays out. The
// GIL is released around every analysis and file operation, so that Python
// threads run pictures side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/evaluation.h"
#include "analysis/jobs.h"
#include "analysis/score_report.h"
#include "analysis/whole_picture.h"
#include "compensate/compensate.h"
#include "core/error.h"
#include "core/plane_memory.h"
#include "python/src/cog_pieces.h"
#include "python/src/method_name.h"
#include "python/src/mosaic_steps.h"
#include "python/src/picture_arrays.h"
#include "python/src/picture_input.h"
#include "python/src/raster_options.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace sd::python {
namespace {

// The four pictures of a detection, as planes laid out for numpy.
struct DetectionPlanes {
  // Each plane is filled while the GIL is released, so this struct must hold no Python object;
  // DetectInArray turns its fields into arrays once it has the GIL again.
  BytePlane mask;
  BytePlane marks;
  BytePlane ratio;
  // Three bytes side by side per pixel: a picture of 640 x 480 pixels makes a plane 1920 wide and
  // 480 high, which ArrayFromPlane turns into an array of shape (480, 640, 3).
  BytePlane detection;  // red, green, blue: 3W x H
};

// What detect() hands to Python. Its fields are Python objects, so it may be created, assigned,
// copied and destroyed only with the GIL held; the analysis itself fills DetectionPlanes instead.
struct Detection {
  py::array mask;
  py::array marks;
  py::array ratio;
  py::array detection;
  // This and the next two fields stay None unless compensation was asked for; DetectInArray sets
  // all three together or none.
  py::object compensated = py::none();  // with compensate=True
  py::object edges = py::none();
  py::object detail = py::none();
};

// The three pictures of a compensation, as planes laid out for numpy.
struct CompensationPlanes {
  BytePlane compensated;  // red, green, blue: 3W x H
  BytePlane edges;
  BytePlane detail;
};

// The Python side of CompensationPlanes, with the same rule as Detection: touched only while the
// GIL is held.
struct Compensation {
  py::array compensated;
  py::array edges;
  py::array detail;
};

// Called inside the analyses that AnalyseView runs, thus without the GIL: it may work on bitmaps
// and planes but must not touch a Python object.
CompensationPlanes PlanesOf(const CompensationResult& result) {
  return {RgbPlaneFromBitmap(result.compensated), GrayPlaneFromBitmap(result.edges),
          GrayPlaneFromBitmap(result.detail)};
}

// Sets the thread count alone and leaves every other option at the library's default, so
// detect(compensate=True) and compensate() run with the same settings.
CompensationOptions CompensationWithThreads(int threads) {
  CompensationOptions options;
  options.threads = threads;
  return options;
}

// What read_raster read: the pixels and what the command line reads beside
// them.
struct Raster {
  py::array rgb;
  py::array valid;
  // Stays None when the file has no geotransform; crs is then still whatever text the reader gave.
  py::object transform = py::none();
  std::string crs;
  py::object nir = py::none();
  // 0 means not known, which detect() accepts as its pixel_metres, so the value can be passed on
  // without a test.
  double pixelMetres = 0;
};

// What process_file wrote, with what the batch's summary reports.
struct Processed {
  // In the order of OutputsOf: the detection picture first, then the extra outputs that were asked
  // for.
  std::vector<std::string> paths;
  int width = 0;
  int height = 0;
  double shadowPercent = 0;
};

// One row of an evaluation: a picture's, or "ALL" (no size) for the set.
struct Score {
  std::string picture;
  // Empty only in the row for the whole set; pybind11 shows an empty optional as None.
  std::optional<int> width;
  std::optional<int> height;
  double truthShadowPercent = 0;
  double predictedShadowPercent = 0;
  // The mean of the two errors below: with 90 % of the true shadow pixels found and 98 % of the
  // others, shadowError is 10, nonShadowError 2 and ber 6. Each of the three can be empty, so test
  // it before use.
  std::optional<double> ber;
  std::optional<double> shadowError;
  std::optional<double> nonShadowError;
};

// Holds C++ values only, which lets EvaluatePictures fill it with the GIL released; pybind11
// converts the fields when Python reads them.
struct Evaluation {
  std::vector<Score> pictures;
  Score all;
  std::optional<double> meanBer;
  // Stays 0 when meanBer is empty.
  int meanBerPictures = 0;
  std::vector<std::pair<std::string, std::string>> errors;  // picture, message, in the pictures' order
  std::string table;
  std::string csv;
};

// The braces fill Score by position, so the values must stand in the order of its fields. Several
// neighbours share a type: reordering the fields of Score without this list would swap figures and
// still compile.
Score ScoreOf(std::string picture, std::optional<int> width, std::optional<int> height,
              const Figures& figures) {
  return {std::move(picture),
          width,
          height,
          figures.truthShadowPercent,
          figures.predictedShadowPercent,
          figures.ber,
          figures.shadowError,
          figures.nonShadowError};
}

// Runs `analysis` on the pixels of `view` without the GIL. The library's
// errors there are about the pixels handed over: ValueError.
template <typename Analysis>
auto AnalyseView(const PictureView& view, Analysis analysis) {
  // Lasts until the function is left, by return or by exception. The copy of the pixels and
  // `analysis` both run without the GIL, so `analysis` must neither use Python objects nor return
  // any, and the caller must keep the array behind `view` alive meanwhile.
  py::gil_scoped_release released;
  try {
    // The bitmap is a temporary handed straight on: an analysis may take it by value and own the
    // pixels, as DetectInArray does, or by const reference, as the others do.
    return analysis(BitmapFromView(view));
  } catch (const Error& e) {
    // Throwing this without the GIL is allowed: py::value_error is a plain C++ exception with a
    // text, and pybind11 sets the Python error after the GIL is back. Because the conversion
    // happens here, TranslateErrors never sees these errors and does not make them OSError.
    throw py::value_error(e.what());
  }
}


// The validity of the picture of `view` that a caller hands over: empty
// (every pixel has data) without one.
ValidityPlane ValidityOf(const std::optional<py::object>& valid, const PictureView& view) {
  // A Python None arrives as an empty optional. A given array is checked against the size of the
  // picture, so the picture has to be viewed first. Reads Python objects, so call it before
  // AnalyseView.
  return valid ? ValidityFromArray(AsArray(*valid), view.width, view.height) : ValidityPlane{};
}

// Works in three stages: with the GIL held it checks the arguments and turns the side arrays into
// planes; AnalyseView then analyses without the GIL; finally, with the GIL back, the planes become
// numpy arrays. Results cross from the second stage to the third as planes only.
Detection DetectInArray(const py::object& picture, int threads, const std::optional<py::object>& validArray,
                        bool bandsFirst, bool compensate, const std::string& methodName,
                        const std::optional<py::object>& nirArray, double pixelMetres) {
  // Written as a negated comparison so that NaN is refused as well: NaN >= 0 is false, whereas a
  // test for pixelMetres < 0 would let NaN through.
  if (!(pixelMetres >= 0)) throw py::value_error("pixel_metres must be 0 (not known) or more");
  const DetectionMethod method = MethodOf(methodName);
  // Kept in a local variable because the view made from it is read later, inside AnalyseView; the
  // array has to live until then.
  const py::array rgb = AsArray(picture);
  const PictureView view = ViewPicture(rgb, bandsFirst);
  const ValidityPlane valid = ValidityOf(validArray, view);
  BytePlane nir;
  // Near infrared with the other method is an error rather than being silently ignored. Without it
  // `nir` stays an empty plane, and AnalysePicture gets a pointer to that.
  if (nirArray) {
    if (method != DetectionMethod::kRobust) throw py::value_error("nir is read by the robust method alone");
    nir = PlaneFromArray(AsArray(*nirArray), view.width, view.height, "near infrared");
  }
  // Filled from inside the lambda, which captures it by reference; it carries the compensation
  // past the return value, which has room for the detection alone.
  std::optional<CompensationPlanes> compensation;
  DetectionPlanes planes = AnalyseView(view, [&](Bitmap original) {
    // As the command line analyses a picture read from a file: the
    // detection painted over the picture unless the compensation reads it.
    PictureAnalysis made =
        AnalysePicture(std::move(original), valid,
                       AnalysisOptions{.threads = threads, .method = method, .pixelMetres = pixelMetres}, compensate,
                       &nir);
    // A reference into `made`, not a copy: moving the marks out below empties them in `made` too.
    DetectionResult& detection = made.detection;
    // Has to come before the marks are moved into the result, since it reads them together with
    // the picture. That picture is intact here because AnalysePicture was told by `compensate` not
    // to paint over it.
    if (compensate) compensation = PlanesOf(Compensate(made.picture, detection.marks, CompensationWithThreads(threads)));
    // Also reads the marks before they are moved away. Marks of 0, 1, 2, 3 and 255 become 0, 255,
    // 255, 0 and 0 in the mask: only candidates and re-accepted pixels count as shadow.
    BytePlane mask = ShadowMask(detection.marks);
    return DetectionPlanes{std::move(mask), std::move(detection.marks), GrayPlaneFromBitmap(made.ratio),
                           RgbPlaneFromBitmap(detection.detection)};
  });
  // The GIL is held again from here on, which creating arrays needs. The planes are moved because
  // nothing reads them afterwards; `true` marks the one that holds three bytes per pixel and
  // becomes (H, W, 3).
  Detection result{ArrayFromPlane(std::move(planes.mask)), ArrayFromPlane(std::move(planes.marks)),
                   ArrayFromPlane(std::move(planes.ratio)), ArrayFromPlane(std::move(planes.detection), true)};
  if (compensation) {
    result.compensated = ArrayFromPlane(std::move(compensation->compensated), true);
    result.edges = ArrayFromPlane(std::move(compensation->edges));
    result.detail = ArrayFromPlane(std::move(compensation->detail));
  }
  return result;
}

// Runs the compensation on a mask the caller supplies, with no detection of its own. Stages as in
// DetectInArray: arrays to planes with the GIL, the work without it, planes to arrays with it.
Compensation CompensateArray(const py::object& picture, const py::object& mask, int threads,
                             const std::optional<py::object>& validArray, bool bandsFirst) {
  const py::array rgb = AsArray(picture);
  const PictureView view = ViewPicture(rgb, bandsFirst);
  // The validity goes into the marks here and is not passed on separately: Compensate learns only
  // from the marks which pixels have no data. Leaving it out would let such pixels count as shadow
  // or as part of a lit ring.
  const BytePlane marks = MarksFromMask(AsArray(mask), ValidityOf(validArray, view), view.width, view.height);
  CompensationPlanes planes = AnalyseView(view, [&](const Bitmap& original) {
    return PlanesOf(Compensate(original, marks, CompensationWithThreads(threads)));
  });
  return {ArrayFromPlane(std::move(planes.compensated), true), ArrayFromPlane(std::move(planes.edges)),
          ArrayFromPlane(std::move(planes.detail))};
}

// Computes the ratio image alone, without the region tests of a detection. The options set only
// the threads, so everything else is at the library's defaults.
py::array Ratio(const py::object& picture, int threads, const std::optional<py::object>& validArray,
                bool bandsFirst) {
  const py::array rgb = AsArray(picture);
  const PictureView view = ViewPicture(rgb, bandsFirst);
  const ValidityPlane valid = ValidityOf(validArray, view);
  BytePlane ratio = AnalyseView(view, [&](const Bitmap& original) {
    // RatioImage returns more than the picture; only its `ratio` is kept, converted to a plane
    // before the temporary result goes away.
    return GrayPlaneFromBitmap(RatioImage(original, valid, AnalysisOptions{.threads = threads}).ratio);
  });
  return ArrayFromPlane(std::move(ratio));
}

py::array ReadPictureArray(const fs::path& path) {
  // Declared outside the block so that the pixels outlive it: they are read without the GIL, but
  // the array may be made only after the block has ended and the GIL is held again.
  BytePlane rgb;
  {
    py::gil_scoped_release released;
    // An Error thrown here passes through to TranslateErrors and becomes OSError, unlike one from
    // AnalyseView, which is about pixels and becomes ValueError.
    rgb = RgbPlaneFromBitmap(ReadPictureFile(path.string()));
  }
  return ArrayFromPlane(std::move(rgb), true);
}

// What the command line reads of the raster at `path`: `nir` or `nirBand`
// asks for the near infrared as --method robust [--nir-band N] reads it.
Raster ReadRasterArrays(const fs::path& path, const Bands& bands, const Scale& scale, bool nir,
                        const NirBand& nirBand) {
  // Refuses 0 in particular, since the next line uses NirBand(0) itself for near infrared asked
  // for without a band number.
  if (nirBand && *nirBand < 1) throw py::value_error("nir_band must be a band number (1 is the first band)");
  // Three cases: nir_band=4 gives band 4 whether or not `nir` is set; nir=True alone gives 0,
  // which leaves the choice of band to the reader; neither gives no value, and no near infrared is
  // read. Done before the GIL is released, as are all the argument checks.
  const geo::RasterOptions options = RasterOptionsOf(bands, scale, nirBand ? nirBand : nir ? NirBand(0) : std::nullopt);
  geo::GeoPicture read;
  BytePlane rgb;
  {
    py::gil_scoped_release released;
    read = ReadRasterFile(path.string(), options);
    rgb = RgbPlaneFromBitmap(read.picture);
    // The pixels now live in `rgb`; dropping the bitmap avoids holding the picture twice while the
    // arrays are made.
    read.picture = Bitmap{};
  }
  Raster raster;
  // Must precede the next line, which moves `rgb` away: the size is taken from it here. Its width
  // counts bytes, three per pixel, so 1920 / 3 gives 640 pixels.
  raster.valid = ArrayFromValidity(std::move(read.valid), rgb.Width() / 3, rgb.Height());
  raster.rgb = ArrayFromPlane(std::move(rgb), true);
  const geo::Georeference& georeference = read.georeference;
  // The cast gives a Python list; py::tuple makes it the immutable six-value tuple that the
  // docstring promises.
  if (georeference.transform) raster.transform = py::tuple(py::cast(*georeference.transform));
  raster.crs = georeference.crs;
  // An empty plane means that near infrared was not asked for or that the file has none; in both
  // cases the field stays None.
  if (!read.nir.Empty()) raster.nir = ArrayFromPlane(std::move(read.nir));
  raster.pixelMetres = geo::PixelMetres(georeference);
  return raster;
}

// What shadowdetect --out-dir OUT_DIR writes for each input beside the
// detection picture: [--ratio] [--mask] [--marks] [--polygons], in
// --format (empty: bmp, or tif for a georeferenced input), without the
// polygons of regions smaller than --min-pixels.
struct BatchOutputs {
  // The first output, the detection picture, has no flag here because every job writes it.
  bool ratio = false;
  bool mask = false;
  bool marks = false;
  bool polygons = false;
  std::string format;
  std::int64_t minPixels = 0;
};

// Turns the Python arguments into BatchOutputs and raises ValueError for a bad one, before any job
// is planned or any folder made.
BatchOutputs OutputsAskedFor(bool ratio, bool mask, bool marks, bool polygons, const std::optional<std::string>& format,
                             std::int64_t minPixels) {
  static constexpr std::array<const char*, 4> kFormats{"tif", "png", "bmp", "jpg"};
  // The comparison is exact: "TIF", "jpeg" and ".png" are refused. None skips the test and leaves
  // the choice of format to the planning.
  if (format && std::ranges::find(kFormats, *format) == kFormats.end())
    throw py::value_error("format must be \"tif\", \"png\", \"bmp\" or \"jpg\", not \"" + *format + "\"");
  if (minPixels < 0) throw py::value_error("min_pixels must be 0 or more");
  return {ratio, mask, marks, polygons, format.value_or(""), minPixels};
}

// The jobs of shadowdetect --out-dir OUT_DIR with `outputs` over the inputs.
std::vector<Job> PlanBatch(const std::vector<fs::path>& inputs, const fs::path& outDir, const BatchOutputs& outputs,
                           int threads, DetectionMethod method = DetectionMethod::kHueRatio) {
  // Refused ahead of the planning, so that an empty folder path never reaches PlanJobs.
  if (outDir.empty()) throw py::value_error("out_dir must name a folder");
  RunRequest options;
  for (const fs::path& input : inputs) options.inputs.push_back(input.string());
  options.outDir = outDir.string();
  // An ExtraOutput that is present asks for the output, and nullopt leaves it out; the flags give
  // no file names, so PlanJobs derives them from outDir and the input.
  const auto ask = [](bool wanted) { return wanted ? ExtraOutput("") : std::nullopt; };
  options.ratio = ask(outputs.ratio);
  options.mask = ask(outputs.mask);
  options.marks = ask(outputs.marks);
  options.polygons = ask(outputs.polygons);
  options.format = outputs.format;
  options.minPixels = outputs.minPixels;
  options.threads = threads;
  options.method = method;
  // Clashing outputs surface here as PlanError, which TranslateErrors makes a ValueError; at this
  // point nothing has been written.
  return PlanJobs(options);
}

// The order of this list is what output_paths() and Processed.paths document, so callers may rely
// on it. A path left empty in the job is an output nobody asked for and is skipped: with mask and
// polygons only, the result has three paths.
std::vector<std::string> OutputsOf(const Job& job) {
  std::vector<std::string> paths;
  for (const std::string* path : {&job.result, &job.ratio, &job.mask, &job.marks, &job.polygons}) {
    if (!path->empty()) paths.push_back(*path);
  }
  return paths;
}

// Plans the jobs exactly as ProcessFile does but runs none, so the two agree on the names. The
// zeros for the smallest region and the threads have no effect, as nothing is analysed.
std::vector<std::vector<std::string>> OutputPaths(const std::vector<fs::path>& inputs, const fs::path& outDir,
                                                  bool ratio, bool mask, bool marks, bool polygons,
                                                  const std::optional<std::string>& format) {
  std::vector<std::vector<std::string>> paths;
  for (const Job& job : PlanBatch(inputs, outDir, OutputsAskedFor(ratio, mask, marks, polygons, format, 0), 0))
    paths.push_back(OutputsOf(job));
  return paths;
}

Processed ProcessFile(const fs::path& input, const fs::path& outDir, bool ratio, bool mask, bool marks,
                      bool polygons, const std::optional<std::string>& format, std::int64_t minPixels, int threads,
                      const std::string& method) {
  // One input gives one job, copied out of the temporary list by front(). A bad format, min_pixels
  // or method, and clashing outputs, all raise here, before the output folder is created.
  const Job job = PlanBatch({input}, outDir, OutputsAskedFor(ratio, mask, marks, polygons, format, minPixels),
                            threads, MethodOf(method))
                      .front();
  // From here to the return only C++ values are used; pybind11 converts the returned Processed
  // after the GIL is back.
  py::gil_scoped_release released;
  std::error_code ignored;  // a folder that cannot be made shows as the first save's error
  // Makes missing parent folders too; a folder that already exists is no error.
  fs::create_directories(outDir, ignored);
  const JobSummary summary = RunJob(job);
  // For 640 x 480 pixels with 76800 in shadow: 7680000 / 307200 = 25. The width is made a double
  // before the multiplication because the product of two ints can overflow: 50000 x 50000 is
  // 2500000000, more than a 32-bit int holds.
  return {OutputsOf(job), summary.width, summary.height,
          100.0 * static_cast<double>(summary.shadowPixels) / (static_cast<double>(summary.width) * summary.height)};
}

// Scores the pictures one after another, `threads` being for the work within a picture. Bad
// arguments raise before the first one; after that a failing picture costs only its own row.
Evaluation EvaluatePictures(const std::vector<fs::path>& pictures, const fs::path& truth, const std::string& truthSuffix,
                    const std::optional<fs::path>& pred, const std::string& predSuffix, int threshold,
                    int threads, const std::string& method) {
  // The limits are those of a byte. As a mask value above the threshold is shadow, 0 takes every
  // nonzero value for shadow, and 255 takes none.
  if (threshold < 0 || threshold > 255) throw py::value_error("threshold must be 0..255");
  EvalOptions options;
  for (const fs::path& picture : pictures) options.pictures.push_back(picture.string());
  options.truthDir = truth.string();
  options.truthSuffix = truthSuffix;
  // Left unset without `pred`; the pictures are then analysed with `method` instead of being
  // compared by masks from a folder.
  if (pred) options.predDir = pred->string();
  options.predSuffix = predSuffix;
  options.threshold = threshold;
  options.threads = threads;
  // An unknown name raises here, even when `pred` makes the method unused.
  options.method = MethodOf(method);

  // Held off until the function returns: the loop, the summary and the texts below use C++ values
  // only. Anything added here that touches Python objects needs the GIL first.
  py::gil_scoped_release released;
  Evaluation evaluation;
  std::vector<PictureScore> scores;
  // As shadowdetect eval: a picture that fails is reported and left out.
  for (const std::string& picture : options.pictures) {
    try {
      // Appended only when scoring succeeds, so `scores` and `errors` divide the pictures between
      // them, each in the order given.
      scores.push_back(ScorePicture(options, picture));
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, its base class, to give a readable message in place of the
      // library's what(). Running out of memory on one large picture then does not end the whole
      // evaluation.
      evaluation.errors.emplace_back(picture, "Out of memory");
    } catch (const std::exception& e) {
      evaluation.errors.emplace_back(picture, e.what());
    }
  }
  // `scores` is moved and must not be read afterwards; the rows below come from the report. It may
  // be empty, when every picture failed.
  const EvalReport report = Summarise(std::move(scores));
  for (const PictureScore& score : report.pictures) {
    evaluation.pictures.push_back(ScoreOf(score.picture, score.width, score.height, score.figures));
  }
  // Figures of the counts summed over all pictures, so large pictures weigh more here than in the
  // mean below.
  evaluation.all = ScoreOf("ALL", std::nullopt, std::nullopt, report.set);
  // Only pictures with a defined rate take part: rates of 4, 8 and None give a mean of 6 over 2
  // pictures. With none defined, meanBer stays empty and the count 0.
  if (report.mean) {
    evaluation.meanBer = report.mean->value;
    evaluation.meanBerPictures = report.mean->pictures;
  }
  // Both texts are made now, from the same report as the fields above, because the report is not
  // kept.
  evaluation.table = FormatTable(report);
  evaluation.csv = FormatCsv(report);
  return evaluation;
}

// The library's errors from files become OSError, with the library's
// message; a picture too small for the analysis, and outputs that clash,
// ValueError.
void TranslateErrors(std::exception_ptr error) {
  try {
    // Rethrowing is the way to tell the type. Handlers are tried in order, so the two ValueError
    // cases have to stand before the general Error. An exception that matches none leaves this
    // function, and pybind11 offers it to its other translators.
    if (error) std::rethrow_exception(error);
  } catch (const PictureSizeError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const PlanError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const Error& e) {
    PyErr_SetString(PyExc_OSError, e.what());
  }
}

// For the __repr__ of Score. std::to_string writes six decimals, so 4.5 reads "4.500000"; an empty
// value reads as Python would show it.
std::string OptionalText(const std::optional<double>& value) {
  return value ? std::to_string(*value) : "None";
}

}  // namespace
}  // namespace sd::python

PYBIND11_MODULE(_shadowdetect, m) {
  using namespace sd;
  using namespace sd::python;
  m.doc() = "The compiled core of the shadowdetect package; import shadowdetect instead.";
  // pybind11 applies a translator beyond this one module, so TranslateErrors must handle only the
  // library's own types and let all others pass.
  py::register_exception_translator(&TranslateErrors);
  RegisterMosaicSteps(m);
  RegisterCogPieces(m);

  // The classes are bound before the functions that return them, so that pybind11 can put their
  // Python names into the signatures it generates. No constructor is bound for any of them: Python
  // gets instances only from the functions. def_readonly prevents replacing an attribute.
  py::class_<Detection>(m, "Detection", "The result of detect(): four numpy arrays of the picture's height and width.")
      .def_readonly("mask", &Detection::mask, "uint8 (H, W): 255 where a shadow was found, else 0.")
      .def_readonly("marks", &Detection::marks,
                    "uint8 (H, W): the final mark code of every pixel: 1 candidate and 2 re-accepted are shadow, "
                    "0 not a candidate, 3 no data and 255 rejected are not.")
      .def_readonly("ratio", &Detection::ratio, "uint8 (H, W): the ratio image, in which shadows are bright.")
      .def_readonly("detection", &Detection::detection,
                    "uint8 (H, W, 3), red, green, blue: the picture with every shadow pixel painted white.")
      .def_readonly("compensated", &Detection::compensated,
                    "With compensate=True: uint8 (H, W, 3), the picture with its shadows compensated; else None.")
      .def_readonly("edges", &Detection::edges,
                    "With compensate=True: uint8 (H, W), 0 on the boundary of every shadow region, 255 elsewhere.")
      .def_readonly("detail", &Detection::detail,
                    "With compensate=True: uint8 (H, W), 255 shadow, 128 expansion ring, 0 the rest.");

  py::class_<Compensation>(m, "Compensation", "The result of compensate(): three numpy arrays.")
      .def_readonly("compensated", &Compensation::compensated,
                    "uint8 (H, W, 3), red, green, blue: the picture with its shadows compensated.")
      .def_readonly("edges", &Compensation::edges,
                    "uint8 (H, W): 0 on the boundary of every shadow region, 255 elsewhere.")
      .def_readonly("detail", &Compensation::detail, "uint8 (H, W): 255 shadow, 128 expansion ring, 0 the rest.");

  py::class_<Raster>(m, "Raster", "The result of read_raster(): a picture with what the command line reads beside it.")
      .def_readonly("rgb", &Raster::rgb, "uint8 (H, W, 3), red, green, blue, as read_picture() gives it.")
      .def_readonly("valid", &Raster::valid,
                    "bool (H, W): True where the pixel has data (no nodata value, alpha, mask band or NaN says "
                    "otherwise); for detect(rgb, valid=...).")
      .def_readonly("transform", &Raster::transform,
                    "GDAL's geotransform (x0, dx, rx, y0, ry, dy) of the pixels' top-left corners "
                    "(rasterio: Affine.from_gdal(*transform)), or None.")
      .def_readonly("crs", &Raster::crs, "The WKT of the transform's coordinate reference system; '' when unknown.")
      .def_readonly("nir", &Raster::nir, "With nir=True: uint8 (H, W), the near-infrared band, or None without one.")
      .def_readonly("pixel_metres", &Raster::pixelMetres,
                    "The side of a pixel on the ground in metres by a projected georeference, else 0: "
                    "for detect(..., pixel_metres=...).")
      .def("__repr__", [](const Raster& r) {
        // The array is (H, W, 3), so the height comes first, while the text shows width x height.
        const py::ssize_t height = r.rgb.shape(0), width = r.rgb.shape(1);
        // A WKT's first quoted text is the name of its CRS.
        const std::size_t open = r.crs.find('"'), close = r.crs.find('"', open + 1);
        // In PROJCS["WGS 84 / UTM zone 33N", ... the quotes are at 7 and 29, which gives the 21
        // characters from 8. Without a quote `open` is npos and open + 1 wraps to 0; the second
        // search finds nothing either, and the whole text, possibly empty, is shown.
        const std::string crs = close == std::string::npos ? r.crs : r.crs.substr(open + 1, close - open - 1);
        // The name goes through Python's own repr, which adds the quotes and escapes what needs
        // it.
        return "Raster(" + std::to_string(width) + "x" + std::to_string(height) + ", transform=" +
               std::string(py::repr(r.transform)) + ", crs=" + std::string(py::repr(py::str(crs))) +
               ", pixel_metres=" + std::to_string(r.pixelMetres) + ")";
      });

  py::class_<Processed>(m, "Processed", "What process_file() wrote for one picture.")
      .def_readonly("paths", &Processed::paths,
                    "The files written, in this order: NAME.shadows.EXT, then .ratio.EXT, .mask.EXT, .marks.EXT "
                    "and NAME.shadows.gpkg where asked for.")
      .def_readonly("width", &Processed::width, "The picture's width in pixels.")
      .def_readonly("height", &Processed::height, "The picture's height in pixels.")
      .def_readonly("shadow_pct", &Processed::shadowPercent, "The share of shadow pixels, in percent.")
      .def("__repr__", [](const Processed& p) {
        // The paths are cast to a Python list so that they print as Python would show them.
        return "Processed(" + std::to_string(p.width) + "x" + std::to_string(p.height) + ", shadow_pct=" +
               std::to_string(p.shadowPercent) + ", paths=" + std::string(py::repr(py::cast(p.paths))) + ")";
      });

  py::class_<Score>(m, "Score",
                    "The figures of one picture, or of the whole set (picture 'ALL', counts summed, no size). "
                    "Percentages; an error whose class has no true pixel is None.")
      .def_readonly("picture", &Score::picture, "The picture as given, or 'ALL'.")
      .def_readonly("width", &Score::width, "Width in pixels (None for 'ALL').")
      .def_readonly("height", &Score::height, "Height in pixels (None for 'ALL').")
      .def_readonly("truth_shadow_pct", &Score::truthShadowPercent, "Shadow share of the truth mask.")
      .def_readonly("pred_shadow_pct", &Score::predictedShadowPercent, "Shadow share of the predicted mask.")
      .def_readonly("ber", &Score::ber, "Balanced error rate: 100 (1 - (TP/Np + TN/Nn) / 2).")
      .def_readonly("shadow_error", &Score::shadowError, "100 (1 - TP/Np).")
      .def_readonly("nonshadow_error", &Score::nonShadowError, "100 (1 - TN/Nn).")
      .def("__repr__", [](const Score& s) {
        // Goes through OptionalText because the three rates can be empty; dereferencing them
        // directly would be undefined then.
        return "Score(" + s.picture + ", ber=" + OptionalText(s.ber) + ", shadow_error=" +
               OptionalText(s.shadowError) + ", nonshadow_error=" + OptionalText(s.nonShadowError) + ")";
      });

  py::class_<Evaluation>(m, "Evaluation", "The result of evaluate(), the figures of `shadowdetect eval`.")
      .def_readonly("pictures", &Evaluation::pictures, "One Score per picture scored, in the order given.")
      .def_readonly("all", &Evaluation::all, "The Score of the counts summed over the pictures ('ALL').")
      .def_readonly("mean_ber", &Evaluation::meanBer, "The mean of the defined per-picture BERs, or None.")
      .def_readonly("mean_ber_pictures", &Evaluation::meanBerPictures, "How many BERs that mean is of.")
      .def_property_readonly(
          "errors",
          [](const Evaluation& e) {
            // Built anew at each access, so changing the returned dict does not change the
            // Evaluation. A picture listed twice and failing twice has one entry, with the later
            // message.
            py::dict errors;
            for (const auto& [picture, message] : e.errors) errors[py::str(picture)] = message;
            return errors;
          },
          "{picture: message} for each picture that could not be scored (left out of the figures).")
      .def_readonly("table", &Evaluation::table, "The table that `shadowdetect eval` prints.")
      .def_readonly("csv", &Evaluation::csv, "The CSV text that `shadowdetect eval --csv` writes.");

  // The names are matched to the parameters of DetectInArray by position, so both lists must keep
  // the same order; swapping two flags would still compile. Everything after kw_only() must be
  // passed by name. The function releases the GIL itself rather than by a call guard, since it
  // needs the GIL to read and create arrays.
  m.def("detect", &DetectInArray, py::arg("rgb"), py::arg("threads") = 0, py::kw_only(), py::arg("valid") = py::none(),
        py::arg("bands_first") = false,
        py::arg("compensate") = false, py::arg("method") = "specified", py::arg("nir") = py::none(),
        py::arg("pixel_metres") = 0.0,
        R"(Finds the shadows of a picture.

rgb: a numpy uint8 array of shape (H, W, 3), red, green, blue; or (3, H, W)
     with bands_first=True (the band order of rasterio and GDAL). Any
     strides; the pixels are copied once. Anything else numpy turns into
     an array (np.asarray) is taken too.
threads: worker threads of the analysis, 0 = one per core the process may
     run on; every count gives the same bytes.
valid: a bool or uint8 array (H, W) of the picture's size, True (nonzero)
     where a pixel has data, as read_raster() gives it. Pixels without data
     are never shadow (mark 3) and left out of every histogram and region
     statistic, as the command line leaves out the pixels without data of
     a raster. None: every pixel has data.
compensate: also compensate the shadows (the fields compensated, edges and
     detail, as `shadowdetect --compensated --edges --detail` writes them).
method: "specified" (the hue-to-intensity ratio and its region tests) or
     "robust" (darkness against the lit surroundings with the light and
     texture of a shadow), as `shadowdetect --method`.
nir: with method="robust", the picture's near-infrared band, a uint8 array
     (H, W) of its size: shadows are dark there too, sunlit vegetation is
     not.
pixel_metres: with method="robust", the side of a pixel on the ground in
     metres, which sizes its windows as the command line does from a
     raster's georeference (0: not known).
Returns a Detection (mask, marks, ratio, detection), byte for byte what the
command line writes for the same pixels.
Raises TypeError for another dtype or shape (of rgb, valid or nir),
ValueError for a picture smaller than 5 x 5 pixels or another method. The
GIL is released during the analysis.)");

  // Unlike in detect(), the second positional argument is the mask and the threads come third.
  m.def("compensate", &CompensateArray, py::arg("rgb"), py::arg("mask"), py::arg("threads") = 0, py::kw_only(),
        py::arg("valid") = py::none(), py::arg("bands_first") = false,
        R"(Compensates the shadows of a picture: each shadow region of `mask` given
the mean and spread of its lit ring (see the README's "Shadow compensation").

rgb, threads, valid, bands_first and the errors as for detect(); no pixel
     without data is shadow or measured in a ring.
mask: a uint8 array (H, W) of the picture's size, nonzero where a pixel is
     shadow (for example detect(rgb).mask).
Returns a Compensation (compensated, edges, detail). The GIL is released
while it runs.)");

  m.def("ratio_image", &Ratio, py::arg("rgb"), py::arg("threads") = 0, py::kw_only(), py::arg("valid") = py::none(),
        py::arg("bands_first") = false,
        R"(The ratio image of a picture: a uint8 array (H, W) in which shadows are bright.

rgb, threads, valid, bands_first and the errors as for detect(): the pixels
without data are left out of the ratio histogram.)");

  // The path may be a str or any os.PathLike, by the filesystem caster included above; the same
  // holds for the other functions that take paths.
  m.def("read_picture", &ReadPictureArray, py::arg("path"),
        R"(Reads a picture as the command line reads it: BMP, JPEG, PNG and binary
PGM files by the project's own readers (chosen by their content), every
other raster through GDAL (GeoTIFF, VRT, JPEG 2000, ...; samples wider than
a byte mapped to 0..255 as `shadowdetect --scale auto` does). A uint8 array
(H, W, 3), red, green, blue; an 8-bit picture through its palette.
Raises OSError with the reader's message ("Cannot open file PATH",
"JPEG error #CODE", ...).
See read_raster() for the pixels' validity and georeference.)");

  // nir_band alone is enough to get the near infrared; `nir` need not be set as well.
  m.def("read_raster", &ReadRasterArrays, py::arg("path"), py::kw_only(), py::arg("bands") = py::none(),
        py::arg("scale") = py::none(), py::arg("nir") = false, py::arg("nir_band") = py::none(),
        R"(Reads a picture or raster as the command line reads it, with what it
reads beside the pixels: a Raster of
rgb           uint8 (H, W, 3), red, green, blue (as read_picture());
valid         bool (H, W), True where a pixel has data: False where a band's
              nodata value, an alpha band, GDAL's mask band or a NaN says
              it has none;
transform     GDAL's geotransform, a tuple of six floats, or None;
crs           the WKT of its coordinate reference system, '' when unknown;
nir           the near-infrared band, uint8 (H, W), where asked for;
pixel_metres  the ground size of a pixel in metres (0: not known).
BMP, JPEG and PNG files get the georeference of the files beside them that
the command line reads (a world file, ...).

bands: the red, green and blue bands (1-based), as `shadowdetect --bands`.
scale: (low, high), the map of samples wider than a byte, as
     `shadowdetect --scale LOW,HIGH` (default: the 0.1 % and 99.9 % points).
nir: also read the near-infrared band, a band GDAL calls near infrared, or
     nir_band (1-based), as `shadowdetect --method robust [--nir-band N]`
     reads it; its pixels without data are left out of valid too.

    raster = read_raster("ortho.tif")
    found = detect(raster.rgb, valid=raster.valid)

gives the bytes of `shadowdetect ortho.tif --mask ... --marks ...`.
Raises OSError with the reader's message, ValueError for options out of
range.)");

  // Takes no threads, min_pixels or method, for none of them is part of a file name; otherwise the
  // options match process_file().
  m.def("output_paths", &OutputPaths, py::arg("inputs"), py::arg("out_dir"), py::kw_only(),
        py::arg("ratio") = false, py::arg("mask") = false, py::arg("marks") = false, py::arg("polygons") = false,
        py::arg("format") = py::none(),
        R"(The files that `shadowdetect --out-dir OUT_DIR` writes for each of the
inputs, a list per input: OUT_DIR/NAME.shadows.EXT, then NAME.ratio.EXT,
NAME.mask.EXT, NAME.marks.EXT and NAME.shadows.gpkg where asked for (NAME:
the input's file name without its last extension; EXT: format, "tif",
"png", "bmp" or "jpg", by default bmp, or tif for a georeferenced input).
Nothing is written; a BMP, JPEG or PNG input is read for a world file only.
Raises ValueError when an output would be an input, or two outputs the same
file, or for another format.)");

  // The four flags are neighbours of the same type, here and in ProcessFile, PlanBatch's
  // BatchOutputs and OutputsAskedFor: keep ratio, mask, marks, polygons in this order everywhere.
  m.def("process_file", &ProcessFile, py::arg("input"), py::arg("out_dir"), py::kw_only(), py::arg("ratio") = false,
        py::arg("mask") = false, py::arg("marks") = false, py::arg("polygons") = false, py::arg("format") = py::none(),
        py::arg("min_pixels") = 0, py::arg("threads") = 0, py::arg("method") = "specified",
        R"(What `shadowdetect --out-dir OUT_DIR [--ratio] [--mask] [--marks] [--polygons]
[--format F] [--min-pixels N] [--method M] INPUT` does: reads the picture,
analyses it and writes OUT_DIR/NAME.shadows.EXT (and the extra results
asked for; see output_paths), each file complete or not at all. OUT_DIR is
made when missing. min_pixels: regions of fewer pixels get no polygon.
Returns a Processed: the paths written, the picture's size and its share of
shadow. Raises OSError for a file that cannot be read or written,
ValueError for a picture smaller than 5 x 5 pixels or outputs that clash.
The GIL is released while it runs.)");

  // The default threshold is the library's constant rather than a number repeated here, so a
  // change of it reaches Python too.
  m.def("evaluate", &EvaluatePictures, py::arg("pictures"), py::arg("truth"), py::kw_only(), py::arg("truth_suffix") = "",
        py::arg("pred") = py::none(), py::arg("pred_suffix") = "", py::arg("threshold") = kDefaultMaskThreshold,
        py::arg("threads") = 0, py::arg("method") = "specified",
        R"(The balanced error rates of `shadowdetect eval`.

pictures: the pictures to score. truth: the folder of the ground-truth
masks, TRUTH/STEM+truth_suffix with the extension png, bmp, pgm or jpg.
pred: a folder of predicted masks (STEM+pred_suffix) to score instead of
analysing the pictures. threshold: a mask value above it is shadow.
method: the detection scored, as for detect().
Returns an Evaluation; a picture that cannot be scored is left out and its
message put in Evaluation.errors, as the command line reports it.)");

  // A call of its own rather than an argument of detect(), because the effect is on the whole
  // process and outlasts any single analysis.
  m.def(
      "keep_freed_memory", [] { plane_memory::KeepFreedMemory(); },
      R"(Keeps freed memory in this process for the next picture, as the command
line does: worth it for a process that analyses one picture after another
(the fresh pages of every picture cost more than reused ones); the process
then keeps the memory of its largest picture until it ends, and all its
threads share one heap.)");
}
