/*
 * Computes a picture's ratio image and detection threshold stripe by stripe, keeping what the
 * passes share in the temporary planes. CountStripeRatios must run first, since it fills the
 * colour, luma and marks planes and returns the counts the rest depends on. StripeRatioImage then
 * maps the colour rows, scans the mapped plane for the largest edge energy, and reads that plane
 * again to smooth it. A pass covers the whole picture before the next starts, because the mapping
 * threshold and the energy scale are whole-picture values. The functions on bands do the pixel
 * work and touch no temporary plane.
 */
#include "stripes/stripe_ratio.h"

#include <algorithm>
#include <vector>

#include "core/analysis_options.h"
#include "core/parallel_rows.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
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

// Pointers to the band's rows by picture row (null outside the window).
std::vector<const std::uint8_t*> RowPointers(const MappedBand& mapped) {
  // The table has an entry for each row of the picture, so callers index it by picture row: with a
  // window of rows 90 to 215, pointers[90] is mapped.rows and pointers[89] stays null.
  std::vector<const std::uint8_t*> pointers(mapped.height, nullptr);
  for (int y = mapped.window.first; y < mapped.window.last; ++y)
    pointers[y] = mapped.rows + static_cast<std::size_t>(y - mapped.window.first) * mapped.width;
  return pointers;
}

}  // namespace

// Every pixel is counted and the invalid ones are taken out after, as for a
// whole picture.
void ExamineRows(const std::uint8_t* bgr, std::uint8_t* marks, int width, int rows, int threads, std::uint8_t* luma,
                 RatioCounts* counts) {
  threads = ThreadCount(threads);
  if (counts || luma) {
    // The workers are built even when only luma is wanted; a width of 1 then keeps them small, as
    // Count is not called. Each worker adds to a histogram of its own, so the threads need no
    // lock.
    std::vector<RowRatios> workers(threads, RowRatios(counts ? width : 1));
    std::vector<RatioHistogram> partial(threads, RatioHistogram{});
    ForEachRowChunk(rows, threads, kRowChunk, [&](int worker, int first, int last) {
      std::vector<std::uint8_t> shown(static_cast<std::size_t>(width) * 3);
      for (int r = first; r < last; ++r) {
        const std::uint8_t* row = bgr + static_cast<std::size_t>(r) * 3 * width;
        if (counts) workers[worker].Count(row, partial[worker]);
        if (luma) ConvertRow(row, width, luma + static_cast<std::size_t>(r) * width, shown.data());
      }
    });
    if (counts)
      for (const RatioHistogram& part : partial)
        for (int i = 0; i < 256; ++i) counts->histogram[i] += part[i];
  }
  const std::size_t pixels = static_cast<std::size_t>(rows) * width;
  for (std::size_t i = 0; i < pixels; ++i) {
    // The buffer changes meaning here, from validity to marks, so the value is tested before it is
    // overwritten and a band must go through only once.
    if (marks[i]) {
      marks[i] = kNotCandidate;
      if (counts) ++counts->validPixels;
      continue;
    }
    marks[i] = kInvalid;
    if (!counts) continue;
    const std::uint8_t* pixel = bgr + 3 * i;
    // Count took in this pixel too, so one is taken from its bin: 100 pixels in a bin, 3 of them
    // without data, leave 97. This holds only if the bin matches the one Count chose. The bytes
    // lie blue, green, red, while the call passes red first.
    --counts->histogram[RatioBin(TransformColour(pixel[2], pixel[1], pixel[0]))];
  }
}

void MapRows(const std::uint8_t* bgr, int width, int rows, float threshold, int threads, std::uint8_t* mapped) {
  threads = ThreadCount(threads);
  std::vector<RowRatios> workers(threads, RowRatios(width));
  for (RowRatios& worker : workers) worker.SetThreshold(threshold);
  ForEachRowChunk(rows, threads, kRowChunk, [&](int worker, int first, int last) {
    for (int r = first; r < last; ++r)
      workers[worker].Map(bgr + static_cast<std::size_t>(r) * 3 * width, mapped + static_cast<std::size_t>(r) * width);
  });
}

// `band` is in picture rows, and the window must reach far enough around it, since rows outside
// the window are null pointers. Passing one call's result as the next call's `largest` gives the
// maximum over several bands.
float LargestEnergyOfBand(const MappedBand& mapped, RowRange band, float largest, int threads) {
  const std::vector<const std::uint8_t*> pointers = RowPointers(mapped);
  return LargestEnergyOfRows(pointers.data(), mapped.height, mapped.width, band.first, band.last, largest,
                             ThreadCount(threads));
}

void SmoothBand(const MappedBand& mapped, RowRange band, float scale, const std::uint8_t* marks, int threads,
                std::uint8_t* ratio, WideHistogram& histogram) {
  const std::vector<const std::uint8_t*> pointers = RowPointers(mapped);
  std::vector<std::uint8_t*> out(mapped.height, nullptr);
  for (int y = band.first; y < band.last; ++y) out[y] = ratio + static_cast<std::size_t>(y - band.first) * mapped.width;
  SmoothRowsInto(pointers.data(), mapped.height, mapped.width, band.first, band.last, scale, ThreadCount(threads),
                 out.data());
  const std::size_t pixels = static_cast<std::size_t>(band.Count()) * mapped.width;
  // `marks` and `ratio` both start at the band's first row, so one index serves both. The
  // histogram is added to, not cleared, which lets the caller gather it over several bands.
  for (std::size_t i = 0; i < pixels; ++i)
    if (marks[i] != kInvalid) ++histogram[ratio[i]];
}

// The pixels go to the colour plane, so that the source is read (decoded)
// once.
RatioCounts CountStripeRatios(RowSource& source, StripePlanes& planes, StripeCut cut, int threads,
                              const StripeProgress& progress) {
  const int width = source.Width();
  RatioCounts counts;
  // ReadRows takes no row number, so the source must start at the top and the stripes must be read
  // in order.
  source.Restart();
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const int count = stripe.Count();
    BytePlane bgr = BytePlane::Unfilled(3 * width, count), marks = BytePlane::Unfilled(width, count),
              luma = BytePlane::Unfilled(width, count);
    // A source without validity is passed null below, so this 1 makes each of its pixels count as
    // valid.
    marks.Fill(1);
    source.ReadRows(count, bgr.Data(), source.HasValidity() ? marks.Data() : nullptr);
    ExamineRows(bgr.Data(), marks.Data(), width, count, threads, luma.Data(), &counts);
    planes.colour.Write(stripe.first, count, bgr.Data());
    planes.luma.Write(stripe.first, count, luma.Data());
    planes.marks.Write(stripe.first, count, marks.Data());
    progress("Counting ratios", double(stripe.last) / cut.height);
  }
  return counts;
}

namespace {

// Pass 2: the mapped ratios of every row.
void MapStripes(StripePlanes& planes, StripeCut cut, int width, int threads, float threshold,
                const StripeProgress& progress) {
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const BytePlane bgr = ReadStripe(planes.colour, stripe);
    BytePlane mapped = BytePlane::Unfilled(width, stripe.Count());
    MapRows(bgr.Data(), width, stripe.Count(), threshold, threads, mapped.Data());
    planes.mapped.Write(stripe.first, stripe.Count(), mapped.Data());
    progress("Mapping ratios", double(stripe.last) / cut.height);
  }
}

// The mapped rows a stripe's smoothing reads.
struct MappedWindow {
  BytePlane rows;
  MappedBand band;

  MappedWindow(const TempPlane& mapped, RowRange stripe) {
    // The window is cut off at the picture's top and bottom, so the first and last stripes get
    // less than a full halo on that side. `band` points into `rows` and is good only while this
    // object lives.
    const RowRange window{std::max(0, stripe.first - kSmoothingHalo), std::min(mapped.Height(), stripe.last + kSmoothingHalo)};
    rows = ReadStripe(mapped, window);
    band = {rows.Data(), window, mapped.Width(), mapped.Height()};
  }
};

// Pass 3: the energy scale of the whole picture.
float WholeEnergyScale(const StripePlanes& planes, StripeCut cut, int threads, const StripeProgress& progress) {
  float largest = kNoEnergyYet;
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    largest = LargestEnergyOfBand(MappedWindow(planes.mapped, stripe).band, stripe, largest, threads);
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
    const BytePlane marks = ReadStripe(planes.marks, stripe);
    BytePlane ratio = BytePlane::Unfilled(width, stripe.Count());
    SmoothBand(MappedWindow(planes.mapped, stripe).band, stripe, scale, marks.Data(), threads, ratio.Data(), histogram);
    planes.ratio.Write(stripe.first, stripe.Count(), ratio.Data());
    if (ratioSink) {
      std::vector<std::uint8_t> valid(marks.Size());
      for (std::size_t i = 0; i < marks.Size(); ++i) valid[i] = marks.Data()[i] != kInvalid;
      ratioSink->WriteRows(stripe.Count(), ratio.Data(), valid.data());
    }
    progress("Smoothing", double(stripe.last) / cut.height);
  }
  return histogram;
}

}  // namespace

int StripeRatioImage(StripePlanes& planes, StripeCut cut, int threads, const RatioCounts& counts, RowSink* ratioSink,
                     const StripeProgress& progress) {
  const int width = planes.marks.Width();
  MapStripes(planes, cut, width, threads, RatioThreshold(counts.histogram, counts.validPixels), progress);
  const float scale = WholeEnergyScale(planes, cut, threads, progress);
  const WideHistogram histogram = Smooth(planes, cut, width, threads, scale, ratioSink, progress);
  // Both arguments cover the same pixels, those not marked kInvalid, so validPixels is the
  // histogram's total.
  return GlobalThreshold(histogram, counts.validPixels);
}

int GlobalThreshold(const WideHistogram& ratioHistogram, std::int64_t validPixels) {
  // 256 is one above the largest ratio byte, and the early return keeps an empty histogram away
  // from FastOtsu.
  if (validPixels == 0) return 256;
  return FastOtsu(ratioHistogram, validPixels).threshold;
}

}  // namespace sd
