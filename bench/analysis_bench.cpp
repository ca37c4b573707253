// Times the analysis of one picture stage by stage, fast path and
// straightforward path, and the JPEG decode and encode around it.
//
//   sd_bench PICTURE [--threads N] [--no-reference] [--repeat N]
//
// Prints one line per stage and, last, "analysis/decode" and
// "reference/fast" ratios. Each time is the best of --repeat runs (3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "analysis/whole_picture.h"
#include "concomp/label_components.h"
#include "concomp/labelled_runs.h"
#include "core/plane_memory.h"
#include "picture/byte_source.h"
#include "picture/jpeg_reader.h"
#include "picture/picture_file.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
#include "ratio/ratio_image.h"
#include "shadow/otsu.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs work repeat times and returns the shortest time in seconds. Work must be repeatable:
// whatever it assigns to captured variables is replaced on each run, and the caller goes on with
// the last run's result. A repeat below 1 would return 1e30, which main prevents.
double Seconds(const std::function<void()>& work, int repeat) {
  double best = 1e30;
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Line(const char* stage, double seconds, double megapixels) {
  std::printf("  %-44s %9.1f ms  %8.1f ms/MP\n", stage, seconds * 1000, seconds * 1000 / megapixels);
}

// The mapped ratios of a picture, as the first two passes of the analysis
// make them.
sd::BytePlane MappedRatios(const sd::Bitmap& picture, const sd::AnalysisOptions& how) {
  // One band, rows 0 to height, covers the whole picture. The counting pass must finish before the
  // mapping pass, because the threshold comes from the histogram of all rows and the mapping
  // levels come from the threshold. PictureRows wants a mutable pointer, hence the const_cast.
  const int width = picture.Width(), height = picture.Height();
  const sd::PictureRows rows{{const_cast<std::uint8_t*>(picture.Row(0)), static_cast<std::ptrdiff_t>(picture.RowBytes()),
                              0, height},
                             nullptr, width};
  sd::BytePlane mapped = sd::BytePlane::Unfilled(width, height);
  sd::WideRatioHistogram histogram{};
  sd::CountHueRatios(rows, {0, height}, sd::ViewOf(mapped), nullptr, histogram, how);
  const float threshold = sd::RatioThreshold(histogram, std::int64_t{width} * height);
  sd::MapHueRatios(rows, {0, height}, sd::MappingLevels(threshold, how.engine), sd::ViewOf(mapped), how);
  return mapped;
}

// The planes DetectShadows works on, up to the region stages.
struct DetectionPlanes {
  // All planes have the picture's size, so one linear index means the same pixel in each of them;
  // Prepare relies on this.
  sd::BytePlane ratio, luma, cb, cr, mark;
  sd::IntPlane labels;
};

// Needs a 24-bit original, since it steps 3 bytes per pixel, and a one-byte-per-pixel ratio image
// of the same size. The first sweep converts colours and fills the histogram, the second marks
// candidates.
DetectionPlanes Prepare(const sd::Bitmap& original, const sd::Bitmap& ratio) {
  const int w = original.Width(), h = original.Height();
  DetectionPlanes p{sd::BytePlane(w, h), sd::BytePlane(w, h), sd::BytePlane(w, h), sd::BytePlane(w, h),
                    sd::BytePlane(w, h), sd::IntPlane(w, h)};
  sd::Histogram histogram{};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* bgr = original.Row(y) + 3 * x;
      const sd::YCbCr c = sd::ToYCbCr(bgr[2], bgr[1], bgr[0]);
      p.ratio[y][x] = ratio.Row(y)[x];
      p.luma[y][x] = c.y;
      p.cb[y][x] = c.cb;
      p.cr[y][x] = c.cr;
      ++histogram[p.ratio[y][x]];
    }
  }
  const int threshold = sd::OtsuThreshold(histogram, w * h);
  for (std::size_t i = 0; i < p.mark.Size(); ++i) {
    // With a threshold of 120, a ratio of 119 keeps its initial mark and its chroma, while 120
    // becomes a candidate with cb and cr set to 0.
    if (p.ratio.Data()[i] < threshold) continue;
    p.mark.Data()[i] = sd::kCandidate;
    p.cb.Data()[i] = p.cr.Data()[i] = 0;
  }
  return p;
}

}  // namespace

// Each step feeds the next: the decoded picture gives the ratio image, and both give the planes
// and the detection. Returns 2 for a missing argument, and 1 for an exception or differing bytes.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sd_bench PICTURE [--threads N] [--no-reference] [--repeat N]\n");
    return 2;
  }
  // As shadowdetect and the window do.
  sd::plane_memory::KeepFreedMemory();
  const std::string path = argv[1];
  sd::AnalysisOptions fast;
  bool reference = true;
  int repeat = 3;
  for (int i = 2; i < argc; ++i) {
    // An option that takes a value is matched only if another argument follows, and ++i steps over
    // that value. Arguments that match nothing are ignored.
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) fast.threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-reference")) reference = false;
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
  }
  try {
    // The file's bytes in memory, so that the decode time has no disk in it.
    std::vector<std::uint8_t> bytes;
    {
      const sd::FileSource file(path);
      bytes.resize(file.Size());
      file.ReadAt(0, bytes.data(), bytes.size());
    }
    const sd::MemorySource jpeg(bytes);
    sd::Bitmap original;
    // The picture left by the last run is the input of every later stage.
    const double decode = Seconds([&] { original = sd::ReadJpeg(jpeg); }, repeat);
    const double mp = original.Width() * double(original.Height()) / 1e6;
    std::printf("%s: %d x %d (%.2f MP), %d threads\n", path.c_str(), original.Width(), original.Height(), mp,
                sd::ThreadCount(fast.threads));
    Line("decode (JPEG, the project's reader)", decode, mp);

    // The fast path, stage by stage.
    sd::BytePlane mapped;
    const double colourStage = Seconds([&] { mapped = MappedRatios(original, fast); }, repeat);
    const double fields = Seconds([&] { sd::FastStructureFields(mapped, fast); }, repeat);
    const double smoothing = Seconds([&] { sd::FastSmoothMappedRatios(mapped, fast); }, repeat);
    sd::RatioResult ratio;
    const double ratioTotal = Seconds([&] { ratio = sd::RatioImage(original, fast); }, repeat);
    Line("colour transform and mapping (two passes)", colourStage, mp);
    Line("derivative filters and tensor (one pass)", fields, mp);
    // The smoothing call is timed with the tensor included, so the tensor's own time is taken off:
    // 30 ms less 12 ms prints 18 ms. Both are bests of separate runs, so noise in either one
    // shifts the difference.
    Line("smoothing (after the tensor)", smoothing - fields, mp);
    Line("ratio image, whole", ratioTotal, mp);

    DetectionPlanes planes;
    // The region stages' input, made by a plain loop: not a stage of the fast
    // path, which converts and marks inside DetectShadows.
    planes = Prepare(original, ratio.ratio);
    std::vector<sd::Region> regions;
    const double labelling = Seconds(
        [&] {
          // Runs on the marks as Prepare left them, before the stages below can change any.
          sd::FastLabelComponents(planes.mark, planes.labels, sd::kCandidate, regions, 40,
                                  sd::ThreadCount(fast.threads));
        },
        repeat);
    Line("labelling (candidates, one call)", labelling, mp);
    // A stage alters the planes it is given, so each run starts from a fresh copy, made before the
    // clock starts. The last run's planes then replace the shared ones and become the next stage's
    // input, so the order of the stage calls matters.
    const auto stage = [&](const char* name, const std::function<void(DetectionPlanes&)>& run) {
      double best = 1e30;
      DetectionPlanes after;
      for (int i = 0; i < repeat; ++i) {
        DetectionPlanes copy = planes;
        const auto start = Clock::now();
        run(copy);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        after = std::move(copy);
      }
      planes = std::move(after);
      Line(name, best, mp);
    };
    // Has to come first: the three stages after it work on regions marked kRejected, a mark that
    // Prepare never assigns.
    stage("local threshold, candidates (with labelling)", [&](DetectionPlanes& p) {
      sd::RefineRegionsByLocalThreshold(p.ratio, p.cb, p.cr, p.mark, p.labels, sd::kCandidate, 40, 0.55f,
                                        sd::RefineMode::kRejectBelowThreshold, ratio.colour, fast);
    });
    stage("local threshold, rejected (with labelling)", [&](DetectionPlanes& p) {
      sd::RefineRegionsByLocalThreshold(p.ratio, p.cb, p.cr, p.mark, p.labels, sd::kRejected, 40, 0.55f,
                                        sd::RefineMode::kReacceptAboveLevel, ratio.colour, fast);
    });
    stage("surround test (with labelling)", [&](DetectionPlanes& p) {
      sd::TestRegionsAgainstSurround(p.luma, p.cb, p.cr, p.mark, p.labels, sd::kRejected, 1, fast);
    });
    stage("shadow contact test (with labelling)", [&](DetectionPlanes& p) {
      sd::TestRegionsForShadowContact(p.cb, p.cr, p.mark, p.labels, sd::kRejected, 1, fast);
    });
    sd::DetectionResult detection;
    // Starts again from the picture and the ratio image, not from the planes the stages left, so
    // this time is measured independently of theirs. Its result is what the later runs are
    // compared with.
    const double detect =
        Seconds([&] { detection = sd::DetectShadows(original, ratio.ratio, ratio.colour, fast); }, repeat);
    Line("shadow detection, whole", detect, mp);
    // Relative to the working directory, so bench/work must be reachable from there. Each run
    // writes the same file, which is removed once after the last.
    const std::string encoded = "bench/work/bench_encode.jpg";
    const double encode = Seconds([&] { sd::SavePicture(encoded, detection.detection); }, repeat);
    std::remove(encoded.c_str());
    Line("encode (JPEG, the project's writer)", encode, mp);

    const double analysis = ratioTotal + detect;
    Line("ANALYSIS (ratio image + detection)", analysis, mp);
    std::printf("analysis/decode = %.2f (target <= 4)\n", analysis / decode);
    // The command line's analysis: no colour planes, the detection painted
    // over a copy of the picture (the copy is not timed).
    sd::PictureAnalysis over;
    // Seconds does not fit here: AnalysePicture takes the picture over by move, so each run needs
    // its own copy, made outside the timed span.
    double lean = 1e30;
    for (int i = 0; i < repeat; ++i) {
      sd::Bitmap picture = original;
      const auto start = Clock::now();
      over = sd::AnalysePicture(std::move(picture), {}, fast);
      lean = std::min(lean, std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The one-call analysis must match the two separate steps in ratio image, painted detection
    // and marks. A mismatch ends the program before this time is printed, and before the robust
    // and reference runs.
    if (!(over.ratio == ratio.ratio && over.detection.detection == detection.detection &&
          over.detection.marks == detection.marks)) {
      std::fprintf(stderr, "sd_bench: the command line's analysis gave other bytes\n");
      return 1;
    }
    Line("ANALYSIS without colour planes (command line)", lean, mp);
    std::printf("analysis/decode = %.2f for the command line's (target <= 4)\n", lean / decode);
    // The robust detection as the command line runs it, on the same picture.
    sd::AnalysisOptions robustly = fast;
    robustly.method = sd::DetectionMethod::kRobust;
    double robust = 1e30;
    for (int i = 0; i < repeat; ++i) {
      sd::Bitmap picture = original;
      const auto start = Clock::now();
      // The result is not kept or compared; only the time matters here.
      sd::AnalysePicture(std::move(picture), {}, robustly);
      robust = std::min(robust, std::chrono::duration<double>(Clock::now() - start).count());
    }
    Line("ROBUST DETECTION (--method robust)", robust, mp);
    // Divides by lean rather than analysis, because both of these times come from AnalysePicture.
    std::printf("robust/specified = %.2f (target <= 1.5)\n", robust / lean);

    if (reference) {
      const sd::AnalysisOptions straight{.threads = 1, .engine = sd::Engine::kStraightforward};
      sd::RatioResult referenceRatio;
      sd::DetectionResult referenceDetection;
      const double referenceTime = Seconds(
          [&] {
            // The reference detection gets the reference's own ratio image and colours, so nothing
            // from the fast path enters the comparison. The pair is timed together and run only
            // once, whatever --repeat says.
            referenceRatio = sd::RatioImage(original, straight);
            referenceDetection = sd::DetectShadows(original, referenceRatio.ratio, referenceRatio.colour, straight);
          },
          1);
      Line("REFERENCE analysis (straightforward, 1 thread)", referenceTime, mp);
      // Compares like with like, as analysis is also ratio image plus detection: 2 s against 0.08
      // s prints 25.0.
      std::printf("reference/fast = %.1f (target >= 20)\n", referenceTime / analysis);
      const bool same = referenceRatio.ratio == ratio.ratio && referenceDetection.marks == detection.marks &&
                        referenceDetection.detection == detection.detection;
      std::printf("fast and reference bytes: %s\n", same ? "identical" : "DIFFERENT");
      // The timings are already printed by now; the exit code lets a script notice the difference.
      if (!same) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sd_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
