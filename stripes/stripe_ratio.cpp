#include "stripes/stripe_ratio.h"

#include <algorithm>
#include <vector>

#include "ratio/analysis_options.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
#include "ratio/parallel_rows.h"
#include "ratio/structure_tensor.h"
#include "shadow/otsu.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr_rows.h"

namespace sd {
namespace {

constexpr int kRowChunk = 16;

// The rows of one stripe of a temporary plane.
BytePlane ReadStripe(const TempPlane& plane, RowRange stripe) {
  BytePlane rows = BytePlane::Unfilled(plane.Width(), stripe.Count());
  plane.Read(stripe.first, stripe.Count(), rows.Data());
  return rows;
}

}  // namespace

// Every pixel is counted and the invalid ones are taken out after, as for a
// whole picture. The pixels go to the colour plane, so that the source is
// read (decoded) once.
RatioCounts CountStripeRatios(RowSource& source, StripePlanes& planes, StripeCut cut, int threads,
                              const StripeProgress& progress) {
  threads = ThreadCount(threads);
  const int width = source.Width();
  RatioCounts counts;
  std::vector<RowRatios> workers(threads, RowRatios(width));
  source.Restart();
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const int count = stripe.Count();
    BytePlane bgr = BytePlane::Unfilled(3 * width, count), marks = BytePlane::Unfilled(width, count),
              luma = BytePlane::Unfilled(width, count);
    marks.Fill(1);
    source.ReadRows(count, bgr.Data(), source.HasValidity() ? marks.Data() : nullptr);
    std::vector<RatioHistogram> partial(threads, RatioHistogram{});
    ForEachRowChunk(count, threads, kRowChunk, [&](int worker, int first, int last) {
      std::vector<std::uint8_t> shown(static_cast<std::size_t>(width) * 3);
      for (int r = first; r < last; ++r) {
        workers[worker].Count(bgr.Row(r), partial[worker]);
        ConvertRow(bgr.Row(r), width, luma.Row(r), shown.data());
      }
    });
    for (const RatioHistogram& part : partial)
      for (int i = 0; i < 256; ++i) counts.histogram[i] += part[i];
    for (std::size_t i = 0; i < marks.Size(); ++i) {
      if (marks.Data()[i]) {
        ++counts.validPixels;
        marks.Data()[i] = kNotCandidate;
        continue;
      }
      marks.Data()[i] = kInvalid;
      const std::uint8_t* pixel = bgr.Data() + 3 * i;
      --counts.histogram[RatioBin(TransformColour(pixel[2], pixel[1], pixel[0]))];
    }
    planes.colour.Write(stripe.first, count, bgr.Data());
    planes.luma.Write(stripe.first, count, luma.Data());
    planes.marks.Write(stripe.first, count, marks.Data());
    progress("Counting ratios", double(stripe.last) / cut.height);
  }
  return counts;
}

namespace {

// Pass 2: the mapped ratios of every row.
void MapRows(StripePlanes& planes, StripeCut cut, int width, int threads, float threshold,
             const StripeProgress& progress) {
  std::vector<RowRatios> workers(threads, RowRatios(width));
  for (RowRatios& worker : workers) worker.SetThreshold(threshold);
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const BytePlane bgr = ReadStripe(planes.colour, stripe);
    BytePlane mapped = BytePlane::Unfilled(width, stripe.Count());
    ForEachRowChunk(stripe.Count(), threads, kRowChunk, [&](int worker, int first, int last) {
      for (int r = first; r < last; ++r) workers[worker].Map(bgr.Row(r), mapped.Row(r));
    });
    planes.mapped.Write(stripe.first, stripe.Count(), mapped.Data());
    progress("Mapping ratios", double(stripe.last) / cut.height);
  }
}

// The mapped rows a stripe's smoothing reads, as pointers indexed by the
// picture's row.
struct MappedWindow {
  BytePlane rows;
  std::vector<const std::uint8_t*> pointers;

  MappedWindow(const TempPlane& mapped, RowRange stripe) : pointers(mapped.Height(), nullptr) {
    const int first = std::max(0, stripe.first - kSmoothingHalo);
    const int last = std::min(mapped.Height(), stripe.last + kSmoothingHalo);
    rows = BytePlane::Unfilled(mapped.Width(), last - first);
    mapped.Read(first, last - first, rows.Data());
    for (int y = first; y < last; ++y) pointers[y] = rows.Row(y - first);
  }
};

// Pass 3: the energy scale of the whole picture.
float WholeEnergyScale(const StripePlanes& planes, StripeCut cut, int width, int threads,
                       const StripeProgress& progress) {
  float largest = -100000000.0f;
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const MappedWindow window(planes.mapped, stripe);
    largest = LargestEnergyOfRows(window.pointers.data(), cut.height, width, stripe.first, stripe.last, largest, threads);
    progress("Edge energy", double(stripe.last) / cut.height);
  }
  return EnergyScale(largest);
}

// Pass 4: the smoothed ratio image, and the histogram of its valid pixels.
WideHistogram Smooth(StripePlanes& planes, StripeCut cut, int width, int threads, float scale, RowSink* ratioSink,
                     const StripeProgress& progress) {
  WideHistogram histogram{};
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const int count = stripe.Count();
    BytePlane ratio = BytePlane::Unfilled(width, count);
    {
      const MappedWindow window(planes.mapped, stripe);
      std::vector<std::uint8_t*> out(cut.height, nullptr);
      for (int y = stripe.first; y < stripe.last; ++y) out[y] = ratio.Row(y - stripe.first);
      SmoothRowsInto(window.pointers.data(), cut.height, width, stripe.first, stripe.last, scale, threads, out.data());
    }
    BytePlane marks = BytePlane::Unfilled(width, count);
    planes.marks.Read(stripe.first, count, marks.Data());
    std::vector<std::uint8_t> valid(marks.Size());
    for (std::size_t i = 0; i < marks.Size(); ++i) {
      valid[i] = marks.Data()[i] != kInvalid;
      if (valid[i]) ++histogram[ratio.Data()[i]];
    }
    planes.ratio.Write(stripe.first, count, ratio.Data());
    if (ratioSink) ratioSink->WriteRows(count, ratio.Data(), valid.data());
    progress("Smoothing", double(stripe.last) / cut.height);
  }
  return histogram;
}

}  // namespace

int StripeRatioImage(StripePlanes& planes, StripeCut cut, int threads, const RatioCounts& counts, RowSink* ratioSink,
                     const StripeProgress& progress) {
  threads = ThreadCount(threads);
  const int width = planes.marks.Width();
  MapRows(planes, cut, width, threads, RatioThreshold(counts.histogram, counts.validPixels), progress);
  const float scale = WholeEnergyScale(planes, cut, width, threads, progress);
  const WideHistogram histogram = Smooth(planes, cut, width, threads, scale, ratioSink, progress);
  if (counts.validPixels == 0) return 256;
  return FastOtsu(histogram, counts.validPixels).threshold;
}

}  // namespace sd
