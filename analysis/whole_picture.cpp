#include "analysis/whole_picture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/plan.h"
#include "core/error.h"
#include "core/parallel_rows.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
#include "shadow/shadow_mask.h"

namespace sd {
namespace {

void RequireRunnable(Engine engine) {
  if (!ProcessorRuns(engine))
    throw Error("The " + std::string(EngineName(engine)) + " engine does not run on this processor");
}

RowsView ViewOfPicture(const Bitmap& picture) {
  return {const_cast<std::uint8_t*>(picture.Row(0)), static_cast<std::ptrdiff_t>(picture.RowBytes()), 0,
          picture.Height()};
}

// The planes of one picture analysed whole, as the passes need them: each
// made just before the first pass that writes it, and the mapped ratios
// given back after the last pass that reads them, so that the detection's
// planes take their memory.
class WholeRun {
 public:
  WholeRun(const Bitmap& picture, const ValidityPlane& valid, const AnalysisOptions& how,
           const BytePlane* nir = nullptr)
      : how_(how), palette_(PackedPalette(picture)) {
    RequireRunnable(how.engine);
    band_.width = picture.Width();
    band_.height = picture.Height();
    band_.rows = {0, picture.Height()};
    band_.picture = ViewOfPicture(picture);
    if (picture.Format() == PixelFormat::Indexed8) band_.palette = palette_.data();
    if (!valid.Empty()) band_.validity = ViewOf(const_cast<ValidityPlane&>(valid));
    if (nir && !nir->Empty()) band_.nir = ViewOf(const_cast<BytePlane&>(*nir));
    layout_ = {band_.width, band_.height, {band_.rows}};
    decided_.bands.resize(1);
  }

  Band& band() { return band_; }
  const Decisions& decided() const { return decided_; }
  // The ratio image to detect the shadows of, instead of one the passes make.
  void UseRatio(const Bitmap& ratio) { band_.ratio = ViewOfPicture(ratio); }
  Bitmap TakeRatio() { return std::move(ratio_); }
  BytePlane TakeMarks() { return std::move(marks_); }

  void Run(std::span<const Pass> passes) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
      const Pass& pass = passes[i];
      if (!PassRuns(pass, decided_)) continue;
      if (how_.progress) how_.progress(std::string(pass.name), 0);
      MakeWritten(pass);
      std::vector<Findings> found;
      found.push_back(pass.step(band_, decided_, decided_.bands[0], how_));
      ReduceFindings(pass, std::move(found), layout_, decided_, ThreadCount(how_.threads));
      GiveBackMapped(passes.subspan(i + 1));
      if (how_.progress) how_.progress(std::string(pass.name), 1);
    }
  }

  // The first pass (a sum in any order of its bands' findings) run on the
  // rows as makeRow makes them: ranges of rows taken in turn by the
  // workers, each waiting for its rows, while a thread of its own makes
  // them in order.
  void RunWhileMaking(const Pass& pass, const RowMaker& makeRow);

 private:
  void MakeWritten(const Pass& pass) {
    for (const PlaneUse& use : pass.planes) {
      if (!use.written) continue;
      const int width = band_.width, height = band_.height;
      if (use.plane == PlaneName::kMapped && band_.mapped.Empty()) {
        // Rows with the smoothing's spare bytes around them: it needs no
        // padded copy. Every row is written whole, then mirrored.
        mapped_ = BytePlane::Unfilled(width + 2 * kSmoothingPad, height);
        band_.mapped = {mapped_.Data() + kSmoothingPad, mapped_.Width(), 0, height};
      } else if (use.plane == PlaneName::kRatio && band_.ratio.Empty()) {
        ratio_ = Bitmap::Unfilled(width, height, PixelFormat::Indexed8);  // every pixel smoothed
        band_.ratio = ViewOfPicture(ratio_);
      } else if (use.plane == PlaneName::kMarks && !band_.marks) {
        marks_ = BytePlane::Unfilled(width, height);  // every mark written by the candidates
        band_.marks = &marks_;
      }
    }
  }

  void GiveBackMapped(std::span<const Pass> later) {
    if (band_.mapped.Empty()) return;
    if (std::any_of(later.begin(), later.end(), [](const Pass& pass) { return ReadsPlane(pass, PlaneName::kMapped); }))
      return;
    mapped_ = BytePlane();
    band_.mapped = {};
  }

  AnalysisOptions how_;
  std::array<std::uint32_t, 256> palette_;
  Band band_;
  BandLayout layout_;
  Decisions decided_;
  BytePlane mapped_;
  Bitmap ratio_;
  BytePlane marks_;
};

// Rows a worker takes at a time while the picture is being made.
constexpr int kMadeChunk = 64;

// The rows of a picture made so far by a producer on another thread, for
// the workers that count them: a worker waits for the rows it takes.
class RowsMade {
 public:
  void Publish(int rows) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      made_ = rows;
    }
    changed_.notify_all();
  }
  void Fail() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }
  // Waits until the rows below `last` are made; false when the producer
  // failed.
  bool Await(int last) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || made_ >= last; });
    return !failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int made_ = 0;
  bool failed_ = false;
};

// One worker fewer beside the producer, which keeps its core: the decoding
// competes with the counting otherwise.
void WholeRun::RunWhileMaking(const Pass& pass, const RowMaker& makeRow) {
  if (how_.progress) how_.progress(std::string(pass.name), 0);
  MakeWritten(pass);
  const int height = band_.height;
  RowsMade made;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    try {
      for (int first = 0; first < height && !stop; first += kMadeChunk) {
        const int last = std::min(height, first + kMadeChunk);
        for (int y = first; y < last; ++y) makeRow(band_.picture.Row(y));
        made.Publish(last);
      }
    } catch (...) {
      failure = std::current_exception();
      made.Fail();
    }
  });
  BandLayout chunks{band_.width, height, {}};
  for (int first = 0; first < height; first += kMadeChunk) chunks.bands.push_back({first, std::min(height, first + kMadeChunk)});
  std::vector<Findings> found(chunks.bands.size());
  AnalysisOptions one = how_;
  one.threads = 1;
  try {
    ForEachRowChunk(height, std::max(1, ThreadCount(how_.threads) - 1), kMadeChunk, [&](int, int first, int last) {
      if (!made.Await(last)) return;
      Band chunk = band_;
      chunk.rows = {first, last};
      found[first / kMadeChunk] = pass.step(chunk, decided_, decided_.bands[0], one);
    });
  } catch (...) {
    stop = true;  // the producer stops at its next rows
    producer.join();
    throw;
  }
  producer.join();
  if (failure) std::rethrow_exception(failure);
  ReduceFindings(pass, std::move(found), chunks, decided_, ThreadCount(how_.threads));
  if (how_.progress) how_.progress(std::string(pass.name), 1);
}

void RequireColourPicture(const Bitmap& picture) {
  if (picture.Format() != PixelFormat::Bgr24) throw Error("Shadow Detect needs a colour picture.");
}

}  // namespace

RatioResult RatioImage(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& how) {
  if (how.engine == Engine::kStraightforward) return StraightforwardRatioImage(original, valid);
  RequireRatioImageInputs(original, valid);
  const int width = original.Width(), height = original.Height();
  // Every row written whole by the counting of ratios.
  RatioResult result{{}, {BytePlane::Unfilled(width, height), BytePlane::Unfilled(width, height),
                          BytePlane::Unfilled(width, height)}};
  WholeRun run(original, valid, how);
  run.band().colourOut = &result.colour;
  run.Run(RatioImagePasses());
  result.ratio = run.TakeRatio();
  return result;
}

RatioResult RatioImage(const Bitmap& original, const AnalysisOptions& how) {
  return RatioImage(original, ValidityPlane{}, how);
}

DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                              const ValidityPlane& valid, const AnalysisOptions& how) {
  if (how.engine == Engine::kStraightforward) return StraightforwardDetection(original, ratio, colour, valid);
  RequireDetectableInputs(original, ratio, &colour, valid);
  // The final marks show every pixel.
  DetectionResult result{Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Bgr24), {}};
  WholeRun run(original, valid, how);
  run.UseRatio(ratio);
  run.band().colour = &colour;
  run.band().detection = ViewOfPicture(result.detection);
  run.Run(DetectionPasses());
  result.marks = run.TakeMarks();
  return result;
}

DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                              const AnalysisOptions& how) {
  return DetectShadows(original, ratio, colour, ValidityPlane{}, how);
}

namespace {

// The detection passes of a run whose ratio image is made: the detection
// painted over the picture, or into a picture of its own that takes the
// memory of the colour planes the window would keep.
PictureAnalysis DetectAfterRatioImage(WholeRun& run, Bitmap picture, bool keepPicture,
                                      std::span<const Pass> detection) {
  PictureAnalysis result;
  Bitmap shown = keepPicture ? Bitmap::Unfilled(picture.Width(), picture.Height(), PixelFormat::Bgr24) : Bitmap();
  run.band().detection = ViewOfPicture(keepPicture ? shown : picture);  // every pixel shown
  run.Run(detection);
  result.ratio = run.TakeRatio();
  result.detection = {keepPicture ? std::move(shown) : std::move(picture), run.TakeMarks()};
  if (keepPicture) result.picture = std::move(picture);
  result.shadowPixels = run.decided().shadowPixels;
  return result;
}

}  // namespace

PictureAnalysis AnalysePicture(Bitmap picture, const ValidityPlane& valid, const AnalysisOptions& how,
                               bool keepPicture, const BytePlane* nir) {
  RequireRatioImageInputs(picture, valid);
  if (nir && !nir->Empty() && (nir->Width() != picture.Width() || nir->Height() != picture.Height()))
    throw Error("The near infrared does not have the picture's size");
  RequireColourPicture(picture);
  // The robust detection is one computation for every engine.
  if (how.engine == Engine::kStraightforward && how.method == DetectionMethod::kHueRatio) {
    RatioResult ratio = StraightforwardRatioImage(picture, valid);
    DetectionResult detection = StraightforwardDetection(picture, ratio.ratio, ratio.colour, valid);
    const std::int64_t shadow = CountShadowPixels(detection.marks);
    return {std::move(ratio.ratio), std::move(detection), keepPicture ? std::move(picture) : Bitmap(), shadow};
  }
  WholeRun run(picture, valid, how, nir);
  run.Run(RatioImagePasses(how.method));
  return DetectAfterRatioImage(run, std::move(picture), keepPicture, DetectionPasses(how.method));
}

PictureAnalysis AnalyseWhileMaking(Bitmap picture, const RowMaker& makeRow, const AnalysisOptions& how,
                                   bool keepPicture) {
  RequireRatioImageInputs(picture, ValidityPlane{});
  const std::span<const Pass> plan = AnalysisPlan(how.method);
  // One thread means one: the rows are made first.
  if (how.engine == Engine::kStraightforward || picture.Format() != PixelFormat::Bgr24 ||
      ThreadCount(how.threads) < 2 || plan.front().reduction != Reduction::kAnyOrder) {
    for (int y = 0; y < picture.Height(); ++y) makeRow(picture.Row(y));
    return AnalysePicture(std::move(picture), ValidityPlane{}, how, keepPicture);
  }
  WholeRun run(picture, ValidityPlane{}, how);
  run.RunWhileMaking(plan.front(), makeRow);
  // The passes after the first: those of the ratio image, then the detection.
  const std::size_t detection = std::max<std::size_t>(1, RatioImagePasses(how.method).size());
  run.Run(plan.subspan(1, detection - 1));
  return DetectAfterRatioImage(run, std::move(picture), keepPicture, plan.subspan(detection));
}

}  // namespace sd
