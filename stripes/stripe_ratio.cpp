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

// One stripe of the source: its pixels and which have data.
struct SourceRows {
  std::vector<std::uint8_t> bgr, valid;
  void Read(RowSource& source, int width, int count) {
    bgr.resize(static_cast<std::size_t>(count) * width * 3);
    valid.assign(static_cast<std::size_t>(count) * width, 1);
    source.ReadRows(count, bgr.data(), source.HasValidity() ? valid.data() : nullptr);
  }
  const std::uint8_t* Pixels(int row, int width) const { return bgr.data() + static_cast<std::size_t>(row) * width * 3; }
};

}  // namespace

// Every pixel is counted and the invalid ones are taken out after, as for a
// whole picture.
RatioCounts CountStripeRatios(RowSource& source, StripeCut cut, int threads, const StripeProgress& progress) {
  threads = ThreadCount(threads);
  const int width = source.Width();
  RatioCounts counts;
  std::vector<RowRatios> workers(threads, RowRatios(width));
  SourceRows rows;
  source.Restart();
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    rows.Read(source, width, stripe.Count());
    std::vector<RatioHistogram> partial(threads, RatioHistogram{});
    ForEachRowChunk(stripe.Count(), threads, kRowChunk, [&](int worker, int first, int last) {
      for (int r = first; r < last; ++r) workers[worker].Count(rows.Pixels(r, width), partial[worker]);
    });
    for (const RatioHistogram& part : partial)
      for (int i = 0; i < 256; ++i) counts.histogram[i] += part[i];
    for (std::size_t i = 0; i < rows.valid.size(); ++i) {
      if (rows.valid[i]) {
        ++counts.validPixels;
        continue;
      }
      const std::uint8_t* bgr = rows.bgr.data() + 3 * i;
      --counts.histogram[RatioBin(TransformColour(bgr[2], bgr[1], bgr[0]))];
    }
    progress("Counting ratios", double(stripe.last) / cut.height);
  }
  return counts;
}

namespace {

// Pass 2: the mapped ratios, the luma and the first marks of every row.
void MapRows(RowSource& source, StripePlanes& planes, StripeCut cut, int width, int threads, float threshold,
             const StripeProgress& progress) {
  std::vector<RowRatios> workers(threads, RowRatios(width));
  for (RowRatios& worker : workers) worker.SetThreshold(threshold);
  SourceRows rows;
  source.Restart();
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const int count = stripe.Count();
    rows.Read(source, width, count);
    BytePlane mapped = BytePlane::Unfilled(width, count), luma = BytePlane::Unfilled(width, count),
              marks = BytePlane::Unfilled(width, count);
    ForEachRowChunk(count, threads, kRowChunk, [&](int worker, int first, int last) {
      std::vector<std::uint8_t> shown(static_cast<std::size_t>(width) * 3);
      for (int r = first; r < last; ++r) {
        workers[worker].Map(rows.Pixels(r, width), mapped.Row(r));
        ConvertRow(rows.Pixels(r, width), width, luma.Row(r), shown.data());
        const std::uint8_t* valid = rows.valid.data() + static_cast<std::size_t>(r) * width;
        for (int x = 0; x < width; ++x) marks.Row(r)[x] = valid[x] ? kNotCandidate : kInvalid;
      }
    });
    planes.mapped.Write(stripe.first, count, mapped.Data());
    planes.luma.Write(stripe.first, count, luma.Data());
    planes.marks.Write(stripe.first, count, marks.Data());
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

int StripeRatioImage(RowSource& source, StripePlanes& planes, StripeCut cut, int threads, const RatioCounts& counts,
                     RowSink* ratioSink, const StripeProgress& progress) {
  threads = ThreadCount(threads);
  const int width = source.Width();
  MapRows(source, planes, cut, width, threads, RatioThreshold(counts.histogram, counts.validPixels), progress);
  const float scale = WholeEnergyScale(planes, cut, width, threads, progress);
  const WideHistogram histogram = Smooth(planes, cut, width, threads, scale, ratioSink, progress);
  if (counts.validPixels == 0) return 256;
  return FastOtsu(histogram, counts.validPixels).threshold;
}

}  // namespace sd
