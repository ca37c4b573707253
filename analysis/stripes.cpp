#include "analysis/stripes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/empty_bands.h"
#include "analysis/plan.h"
#include "analysis/stored_planes.h"
#include "core/error.h"
#include "core/parallel_rows.h"
#include "ratio/fast_smooth.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"

namespace sd {
namespace {

using enum PlaneName;

// One plane's rows of one stripe held apart from its store: rows [first,
// first + rows) of a plane in a file, the marks with their padding rows.
struct HeldRows {
  BytePlane bytes;
  int first = 0;
};

// What one group of passes works with on one stripe.
struct LoadedStripe {
  int index = 0;
  Band band;
  std::array<HeldRows, kPlaneNames.size()> planes;
  BytePlane marks;  // with its padding rows
  HeldRows detection;
};

bool IsLast(std::span<const Pass> group) { return &group.back() == &PlanHolding(group).back(); }

// Whether stripes may run the group's steps at once: no stripe reads rows
// of a plane beyond its own (a halo, a region pass's padding rows) that
// another stripe writes meanwhile, and the reduction does not work on every
// thread as each stripe is handed over. The marks of a region pass have
// padding rows of their own.
bool StripesRunApart(std::span<const Pass> group, Keeping keeps) {
  if (group.back().reductionWorks) return false;
  const bool regions = std::any_of(group.begin(), group.end(), [](const Pass& pass) { return pass.regions; });
  for (const PlaneName plane : kPlaneNames) {
    const GroupUse use = UseInGroup(group, plane, keeps);
    if (use.written && (use.halo > 0 || (regions && plane != kMarks))) return false;
  }
  return true;
}

// Turns taken in stripe order by stripes running at once: the reading of
// the source, and the handing over of what each stripe found and made. A
// failure in any stripe ends every wait.
class StripeTurns {
 public:
  // Waits for stripe s's turn; false when a stripe failed.
  bool WaitFor(int s) {
    std::unique_lock<std::mutex> lock(mutex_);
    turned_.wait(lock, [&] { return next_ == s || failed_; });
    return !failed_;
  }
  void Pass() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++next_;
    }
    turned_.notify_all();
  }
  void Fail() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    turned_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turned_;
  int next_ = 0;
  bool failed_ = false;
};

// The first failure of the stripes running at once, which ends the others.
class FirstFailure {
 public:
  explicit FirstFailure(std::span<StripeTurns* const> turns) : turns_(turns.begin(), turns.end()) {}
  void Record(std::exception_ptr error) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = error;
    }
    failed_ = true;
    for (StripeTurns* turns : turns_) turns->Fail();
  }
  bool Failed() const { return failed_; }
  void Rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::vector<StripeTurns*> turns_;
  std::mutex mutex_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

// The stripes of one run and what the passes keep and decide. The stripes
// keep each pixel's luma for the region passes (a byte a pixel to read
// instead of the picture's three).
struct StripeRun {
  RowSource& source;
  const StripeSettings& settings;
  BandCut cut;
  BandLayout layout;
  StoredPlanes stored;
  EmptyStripes empties;
  StripeSinks sinks{};
  bool detectionAsked = false;
  Decisions decided{};
  bool reading = false;  // the group at work reads the picture from the source

  int Width() const { return layout.width; }
  int Height() const { return layout.height; }
  Keeping Keeps() const { return {.lumas = true, .detection = detectionAsked, .nir = stored.Kept(kNir)}; }

  // The stripe's planes as the group uses them: rows of a plane in memory
  // seen where they are, those of a file read into the stripe's own bytes.
  LoadedStripe Load(std::span<const Pass> group, int s) {
    const RowRange rows = cut.Band(s);
    const bool regions = std::any_of(group.begin(), group.end(), [](const Pass& pass) { return pass.regions; });
    const RowRange padded = regions ? PaddedBandRows(rows, Height()) : rows;
    LoadedStripe stripe;
    stripe.index = s;
    Band& band = stripe.band;
    band.width = Width();
    band.height = Height();
    band.rows = rows;
    for (const PlaneName plane : kPlaneNames) {
      const GroupUse use = UseInGroup(group, plane, Keeps());
      if (!use.used || !stored.Kept(plane)) continue;
      const int top = rows.first - padded.first;
      if (plane == kMarks) {
        stripe.marks = BytePlane(Width(), padded.Count());
        stripe.marks.Fill(kInvalid);
        if (use.readFirst) ReadRows(kMarks, rows.first, rows.Count(), stripe.marks.Row(top));
        band.marks = &stripe.marks;
        band.marksTop = top;
        continue;
      }
      // A region pass's planes hold the padding rows beside the marks'; a
      // halo, the picture's rows within it.
      const RowRange span = regions ? padded
                                    : RowRange{std::max(0, rows.first - use.halo),
                                               std::min(Height(), rows.last + use.halo)};
      // (The padding rows of a short stripe may reach beyond the picture:
      // rows of no data that the plane in memory does not have.)
      RowsView& view = *band.ViewOf(plane);
      BytePlane* memory = stored.Memory(plane);
      if (memory && span.first >= 0 && span.last <= Height()) {
        view = {memory->Row(span.first), memory->Width(), span.first, span.last};
      } else {
        HeldRows& held = stripe.planes[static_cast<int>(plane)];
        held.first = span.first;
        held.bytes = BytePlane::Unfilled(PlaneRowBytes(plane, Width()), span.Count());
        const int storedFirst = std::max(0, span.first), storedLast = std::min(Height(), span.last);
        if (use.readFirst && !(reading && IsSourcePlane(plane)))
          ReadRows(plane, storedFirst, storedLast - storedFirst, held.bytes.Row(storedFirst - span.first));
        view = {held.bytes.Data(), held.bytes.Width(), span.first, span.last};
      }
      if (plane == kMapped) view.base += kSmoothingPad;
    }
    if (detectionAsked && IsLast(group)) {  // the last pass shows the detection picture
      stripe.detection.first = rows.first;
      stripe.detection.bytes = BytePlane::Unfilled(3 * Width(), rows.Count());
      band.detection = {stripe.detection.bytes.Data(), stripe.detection.bytes.Width(), rows.first, rows.last};
    }
    return stripe;
  }

  // The first group reads the picture from the source: in stripe order,
  // unless the source reads any rows at any time.
  void ReadSource(LoadedStripe& stripe, StripeTurns& turns) {
    Band& band = stripe.band;
    const RowRange rows = band.rows;
    std::uint8_t* valid = band.validity.Empty() ? nullptr : band.validity.Row(rows.first);
    std::uint8_t* nir = band.nir.Empty() ? nullptr : band.nir.Row(rows.first);
    if (source.ReadsAnyRows()) {
      source.ReadRowsAt(rows.first, rows.Count(), band.picture.Row(rows.first), valid, nir);
      return;
    }
    if (!turns.WaitFor(stripe.index)) return;
    source.ReadRows(rows.Count(), band.picture.Row(rows.first), valid);
    if (nir) source.ReadNearInfrared(rows.Count(), nir);
    turns.Pass();
  }

  void ReadRows(PlaneName plane, int first, int count, std::uint8_t* into) const {
    if (const BytePlane* memory = stored.Memory(plane))
      std::memcpy(into, memory->Row(first), static_cast<std::size_t>(count) * memory->Width());
    else
      stored.Read(plane, first, count, into);
  }

  // The rows the group made (and the source's, after the first group) that
  // a later pass reads, to their store: the marks and the planes in files.
  void Store(std::span<const Pass> group, const LoadedStripe& stripe) {
    const RowRange rows = stripe.band.rows;
    for (const PlaneName plane : kPlaneNames) {
      if (!stored.Kept(plane) || !ReadAfter(group, plane, Keeps())) continue;
      const bool made = UseInGroup(group, plane, Keeps()).written;
      if (!made && !(reading && IsSourcePlane(plane))) continue;
      if (plane == kMarks) {
        const std::uint8_t* marks = stripe.marks.Row(stripe.band.marksTop);
        if (BytePlane* memory = stored.Memory(kMarks))
          std::memcpy(memory->Row(rows.first), marks, static_cast<std::size_t>(rows.Count()) * Width());
        else
          stored.Write(kMarks, rows.first, rows.Count(), marks);
        continue;
      }
      const HeldRows& held = stripe.planes[static_cast<int>(plane)];
      BytePlane* memory = stored.Memory(plane);
      if (memory && held.bytes.Empty()) continue;  // made where it stays
      const std::uint8_t* band = held.bytes.Row(rows.first - held.first);
      if (memory)
        std::memcpy(memory->Row(rows.first), band, static_cast<std::size_t>(rows.Count()) * memory->Width());
      else
        stored.Write(plane, rows.first, rows.Count(), band);
    }
  }

  // What the band's finished results give the sinks, made by its own
  // stripe at work: the validity of the ratio image's rows, and the mask
  // and validity of the final marks'.
  struct Results {
    std::vector<std::uint8_t> ratioValid, finalValid, mask;
  };
  Results MakeResults(std::span<const Pass> group, const LoadedStripe& stripe) const {
    const Band& band = stripe.band;
    const std::size_t pixels = static_cast<std::size_t>(band.rows.Count()) * Width();
    Results made;
    if (UseInGroup(group, kRatio, Keeps()).written && sinks.ratio) {
      made.ratioValid.assign(pixels, 1);
      for (int r = 0; r < band.rows.Count() && !band.validity.Empty(); ++r) {
        const std::uint8_t* row = band.validity[band.rows.first + r];
        std::transform(row, row + Width(), made.ratioValid.begin() + static_cast<std::ptrdiff_t>(r) * Width(),
                       [](std::uint8_t v) { return v != 0; });
      }
    }
    if (!IsLast(group)) return made;
    const std::uint8_t* marks = stripe.marks.Row(band.marksTop);
    made.finalValid.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) made.finalValid[i] = marks[i] != kInvalid;
    if (sinks.mask) {
      made.mask.resize(pixels);
      ShadowMaskOf(marks, pixels, made.mask.data());
    }
    return made;
  }

  // The band's finished results to the sinks, in stripe order.
  void WriteResults(std::span<const Pass> group, const LoadedStripe& stripe, const Results& made) {
    const Band& band = stripe.band;
    const int rows = band.rows.Count();
    if (!made.ratioValid.empty()) sinks.ratio->WriteRows(rows, band.ratio.Row(band.rows.first), made.ratioValid.data());
    if (!IsLast(group)) return;
    const std::uint8_t* valid = made.finalValid.data();
    if (sinks.detection) sinks.detection->WriteRows(rows, stripe.detection.bytes.Data(), valid);
    if (sinks.mask) sinks.mask->WriteRows(rows, made.mask.data(), valid);
    if (sinks.marks) sinks.marks->WriteRows(rows, stripe.marks.Row(band.marksTop), valid);
  }

  // Runs the group on every stripe, `lanes` stripes at once (each on its
  // share of the threads), handing the findings to the reducer and the
  // results to the sinks in stripe order.
  // Returns the stripes that took empty rows.
  int RunGroup(std::span<const Pass> group, Reducer* reducer, int lanes) {
    StripeTurns readTurns, handTurns;
    StripeTurns* const turns[] = {&readTurns, &handTurns};
    FirstFailure failure(turns);
    AnalysisOptions how = settings.how;
    how.threads = std::max(1, ThreadCount(settings.how.threads) / lanes);
    std::atomic<int> next{0}, empty{0};
    std::atomic<float> energyFloor{0};  // the largest energy of the stripes done (BandDecisions::energyFloor)
    ForEachRowBand(lanes, lanes, [&](int, int, int) {
      for (int s = next++; s < cut.Count() && !failure.Failed(); s = next++) {
        try {
          LoadedStripe stripe = Load(group, s);
          if (reading) ReadSource(stripe, readTurns);
          if (failure.Failed()) return;
          if (reading) empties.Read(s, stripe.band);
          std::optional<Findings> found = empties.Fill(group, s, stripe.band, decided, how);
          if (found) ++empty;
          for (std::size_t p = 0; p < group.size() && !found; ++p) {
            const Pass& pass = group[p];
            BandDecisions own = decided.bands[s];
            own.energyFloor = energyFloor.load();
            Findings made = pass.step(stripe.band, decided, own, how);
            if (p + 1 == group.size()) found = std::move(made);
          }
          for (float seen = energyFloor.load(); found->largestEnergy > seen &&
                                                !energyFloor.compare_exchange_weak(seen, found->largestEnergy);) {
          }
          Store(group, stripe);
          const Results made = MakeResults(group, stripe);
          if (!handTurns.WaitFor(s)) return;
          if (reducer) reducer->Add(s, std::move(*found));
          WriteResults(group, stripe, made);
          settings.progress(std::string(group.front().name), double(s + 1) / cut.Count());
          handTurns.Pass();
        } catch (...) {
          failure.Record(std::current_exception());
          return;
        }
      }
    });
    failure.Rethrow();
    return empty;
  }
};

}  // namespace

void CheckStripeWidth(int width, int height) {
  // The widest row of a plane: the picture's, three bytes a pixel.
  if (std::int64_t{3} * width + 2 * kSmoothingPad > std::numeric_limits<int>::max())
    throw Error("The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too wide for the analysis in stripes, whose rows hold at most " +
                std::to_string((std::numeric_limits<int>::max() - 2 * kSmoothingPad) / 3) + " pixels");
}

std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks) {
  CheckRatioImageSize(source.Width(), source.Height());
  CheckStripeWidth(source.Width(), source.Height());
  const BandCut cut{source.Height(), std::max(1, settings.rows)};
  const PlaneShape shape{source.Width(), source.Height(), source.HasValidity(), source.HasNearInfrared(),
                         settings.how.method};
  BandLayout layout{source.Width(), source.Height(), {}};
  for (int s = 0; s < cut.Count(); ++s) layout.bands.push_back(cut.Band(s));
  const std::span<const Pass> plan = AnalysisPlan(settings.how.method);
  StripeRun run{source,
                settings,
                cut,
                layout,
                StoredPlanes(settings.tempDir, shape, settings.inMemory),
                EmptyStripes(plan, layout, source.HasNearInfrared())};
  run.decided.bands.resize(cut.Count());
  const std::vector<std::span<const Pass>> groups = PassGroups(plan);
  source.Restart();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::span<const Pass> group = groups[g];
    if (!GroupRuns(group, run.decided)) continue;
    const auto started = std::chrono::steady_clock::now();
    run.reading = g == 0;
    if (!run.reading) run.empties.Begin(group, run.decided, settings.how);
    // Only the group's last pass reduces (see PassGroups).
    const std::unique_ptr<Reducer> reducer = group.back().reducer ? group.back().reducer(run.layout, ThreadCount(settings.how.threads)) : nullptr;
    const int lanes = StripesRunApart(group, run.Keeps()) ? std::clamp(settings.lanes, 1, cut.Count()) : 1;
    const int empty = run.RunGroup(group, reducer.get(), lanes);
    if (reducer) reducer->Decide(run.decided);
    if (run.reading) {
      run.sinks = openSinks(run.decided.validPixels < std::int64_t{source.Width()} * source.Height());
      run.detectionAsked = run.sinks.detection != nullptr;
    }
    if (settings.report) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      settings.report->passes.push_back({std::string(group.front().name), took.count(), lanes, empty});
    }
  }
  if (settings.report) settings.report->temporaryBytesWritten = run.stored.BytesWritten();
  return run.decided.shadowPixels;
}

}  // namespace sd
