#include "analysis/stripes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/plan.h"
#include "core/error.h"
#include "core/temp_plane.h"
#include "ratio/fast_smooth.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"

namespace sd {
namespace {

using enum PlaneName;

// The planes the passes hand each other, in temporary files; no validity
// or near infrared for a source without.
class StoredPlanes {
 public:
  StoredPlanes(const std::string& folder, int width, int height, bool validity, bool nir) {
    for (const PlaneName plane : kPlaneNames) {
      if ((plane == kValidity && !validity) || (plane == kNir && !nir)) continue;
      planes_[static_cast<int>(plane)] =
          std::make_unique<TempPlane>(folder, PlaneRowBytes(plane, width), height);
    }
  }
  TempPlane* Of(PlaneName plane) const { return planes_[static_cast<int>(plane)].get(); }

 private:
  std::array<std::unique_ptr<TempPlane>, kPlaneNames.size()> planes_;
};

// One plane's rows of one stripe in memory: rows [first, first + rows).
struct StripeRows {
  BytePlane bytes;
  int first = 0;
};

// What one group of passes works with on one stripe.
struct LoadedStripe {
  Band band;
  std::array<StripeRows, kPlaneNames.size()> planes;
  BytePlane marks;  // with its padding rows
  StripeRows detection;
};

bool IsLast(std::span<const Pass> group) { return &group.back() == &PlanHolding(group).back(); }

// The stripes of one run and what the passes keep and decide. The stripes
// keep each pixel's luma for the region passes (a byte a pixel to read
// instead of the picture's three).
struct StripeRun {
  RowSource& source;
  const StripeSettings& settings;
  BandCut cut;
  BandLayout layout;
  StoredPlanes stored;
  StripeSinks sinks;
  bool detectionAsked = false;
  Decisions decided;

  int Width() const { return layout.width; }
  int Height() const { return layout.height; }
  Keeping Keeps() const { return {.lumas = true, .detection = detectionAsked, .nir = stored.Of(kNir) != nullptr}; }

  LoadedStripe Load(std::span<const Pass> group, int s, bool first) {
    const RowRange rows = cut.Band(s);
    const bool regions = std::any_of(group.begin(), group.end(), [](const Pass& pass) { return pass.regions; });
    const RowRange padded = regions ? PaddedBandRows(rows, Height()) : rows;
    LoadedStripe stripe;
    Band& band = stripe.band;
    band.width = Width();
    band.height = Height();
    band.rows = rows;
    for (const PlaneName plane : kPlaneNames) {
      const GroupUse use = UseInGroup(group, plane, Keeps());
      if (!use.used || !stored.Of(plane)) continue;
      const int top = rows.first - padded.first;
      if (plane == kMarks) {
        stripe.marks = BytePlane(Width(), padded.Count());
        stripe.marks.Fill(kInvalid);
        if (use.readFirst) stored.Of(kMarks)->Read(rows.first, rows.Count(), stripe.marks.Row(top));
        band.marks = &stripe.marks;
        band.marksTop = top;
        continue;
      }
      // A region pass's planes hold the padding rows beside the marks'; a
      // halo, the picture's rows within it.
      const RowRange span = regions ? padded
                                    : RowRange{std::max(0, rows.first - use.halo),
                                               std::min(Height(), rows.last + use.halo)};
      StripeRows& held = stripe.planes[static_cast<int>(plane)];
      held.first = span.first;
      held.bytes = BytePlane::Unfilled(PlaneRowBytes(plane, Width()), span.Count());
      const int storedFirst = std::max(0, span.first), storedLast = std::min(Height(), span.last);
      if (use.readFirst && !(first && IsSourcePlane(plane))) {
        std::uint8_t* into = held.bytes.Row(storedFirst - span.first);
        stored.Of(plane)->Read(storedFirst, storedLast - storedFirst, into);
      }
      RowsView& view = *band.ViewOf(plane);
      view = {held.bytes.Data(), held.bytes.Width(), span.first, span.last};
      if (plane == kMapped) view.base += kSmoothingPad;
    }
    if (first) {  // the first pass reads the picture from the source
      std::uint8_t* valid = band.validity.Empty() ? nullptr : band.validity.Row(rows.first);
      source.ReadRows(rows.Count(), band.picture.Row(rows.first), valid);
      if (!band.nir.Empty()) source.ReadNearInfrared(rows.Count(), band.nir.Row(rows.first));
    }
    if (detectionAsked && IsLast(group)) {  // the last pass shows the detection picture
      stripe.detection.first = rows.first;
      stripe.detection.bytes = BytePlane::Unfilled(3 * Width(), rows.Count());
      band.detection = {stripe.detection.bytes.Data(), stripe.detection.bytes.Width(), rows.first, rows.last};
    }
    return stripe;
  }

  void Store(std::span<const Pass> group, const LoadedStripe& stripe, bool first) {
    const RowRange rows = stripe.band.rows;
    for (const PlaneName plane : kPlaneNames) {
      TempPlane* file = stored.Of(plane);
      if (!file || !ReadAfter(group, plane, Keeps())) continue;
      const bool made = UseInGroup(group, plane, Keeps()).written;
      if (!made && !(first && IsSourcePlane(plane))) continue;
      if (plane == kMarks) {
        file->Write(rows.first, rows.Count(), stripe.marks.Row(stripe.band.marksTop));
        continue;
      }
      const StripeRows& held = stripe.planes[static_cast<int>(plane)];
      file->Write(rows.first, rows.Count(), held.bytes.Row(rows.first - held.first));
    }
  }

  // The band's finished results to the sinks.
  void WriteResults(std::span<const Pass> group, const LoadedStripe& stripe) {
    const Band& band = stripe.band;
    const std::size_t pixels = static_cast<std::size_t>(band.rows.Count()) * Width();
    std::vector<std::uint8_t> valid(pixels, 1);
    if (UseInGroup(group, kRatio, Keeps()).written && sinks.ratio) {
      for (int r = 0; r < band.rows.Count() && !band.validity.Empty(); ++r) {
        const std::uint8_t* row = band.validity[band.rows.first + r];
        std::transform(row, row + Width(), valid.begin() + static_cast<std::ptrdiff_t>(r) * Width(),
                       [](std::uint8_t v) { return v != 0; });
      }
      sinks.ratio->WriteRows(band.rows.Count(), band.ratio.Row(band.rows.first), valid.data());
    }
    if (!IsLast(group)) return;
    const std::uint8_t* marks = stripe.marks.Row(band.marksTop);
    for (std::size_t i = 0; i < pixels; ++i) valid[i] = marks[i] != kInvalid;
    if (sinks.detection) sinks.detection->WriteRows(band.rows.Count(), stripe.detection.bytes.Data(), valid.data());
    if (sinks.mask) {
      std::vector<std::uint8_t> mask(pixels);
      ShadowMaskOf(marks, pixels, mask.data());
      sinks.mask->WriteRows(band.rows.Count(), mask.data(), valid.data());
    }
    if (sinks.marks) sinks.marks->WriteRows(band.rows.Count(), marks, valid.data());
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

std::int64_t StripeTemporaryBytes(int width, int height, bool validity, bool nir) {
  std::int64_t row = 0;
  for (const PlaneName plane : kPlaneNames)
    if ((plane != kValidity || validity) && (plane != kNir || nir)) row += PlaneRowBytes(plane, width);
  return row * height;
}

std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks) {
  CheckRatioImageSize(source.Width(), source.Height());
  CheckStripeWidth(source.Width(), source.Height());
  const BandCut cut{source.Height(), std::max(1, settings.rows)};
  StripeRun run{source,
                settings,
                cut,
                {source.Width(), source.Height(), {}},
                StoredPlanes(settings.tempDir, source.Width(), source.Height(), source.HasValidity(),
                             source.HasNearInfrared()),
                {},
                false,
                {}};
  for (int s = 0; s < cut.Count(); ++s) run.layout.bands.push_back(cut.Band(s));
  run.decided.bands.resize(cut.Count());
  const std::vector<std::span<const Pass>> groups = PassGroups(AnalysisPlan(settings.how.method));
  source.Restart();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::span<const Pass> group = groups[g];
    if (!GroupRuns(group, run.decided)) continue;
    const bool first = g == 0;
    // Only the group's last pass reduces (see PassGroups).
    const std::unique_ptr<Reducer> reducer = group.back().reducer ? group.back().reducer(run.layout) : nullptr;
    std::string above;  // a chain's sums after the stripe above
    for (int s = 0; s < cut.Count(); ++s) {
      LoadedStripe stripe = run.Load(group, s, first);
      Findings found;
      for (const Pass& pass : group) {
        BandDecisions own = run.decided.bands[s];
        const bool chain = pass.reduction == Reduction::kChain;
        if (chain && s > 0) own.sums = std::move(above);
        found = pass.step(stripe.band, run.decided, own, settings.how);
        if (chain) above = found.sums;
      }
      if (reducer) reducer->Add(s, std::move(found));
      run.Store(group, stripe, first);
      run.WriteResults(group, stripe);
      settings.progress(std::string(group.front().name), double(s + 1) / cut.Count());
    }
    if (reducer) reducer->Decide(run.decided);
    if (first) {
      run.sinks = openSinks(run.decided.validPixels < std::int64_t{source.Width()} * source.Height());
      run.detectionAsked = run.sinks.detection != nullptr;
    }
  }
  return run.decided.shadowPixels;
}

}  // namespace sd
