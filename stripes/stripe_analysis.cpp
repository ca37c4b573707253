#include "stripes/stripe_analysis.h"

#include <string>
#include <vector>

#include "picture/error.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr_rows.h"
#include "stripes/stripe_ratio.h"
#include "stripes/stripe_regions.h"

namespace sd {
namespace {

void CheckAnalysable(const RowSource& source) {
  if (source.Width() < 5 || source.Height() < 5) {
    throw PictureSizeError("The picture of " + std::to_string(source.Width()) + " x " +
                           std::to_string(source.Height()) +
                           " pixels is too small for the ratio image, which needs at least 5 x 5 pixels");
  }
}

// The last pass: the final marks as the asked-for results, the detection
// picture from the picture's pixels (their conversion, shadow painted
// white). Returns the number of shadow pixels.
std::int64_t WriteResults(StripePlanes& planes, StripeCut cut, const StripeSinks& sinks,
                          const StripeProgress& progress) {
  const int width = planes.marks.Width();
  std::int64_t shadowPixels = 0;
  std::vector<std::uint8_t> marks, valid, mask, bgr, shown, luma(width);
  for (int s = 0; s < cut.Count(); ++s) {
    const RowRange stripe = cut.Stripe(s);
    const std::size_t pixels = static_cast<std::size_t>(stripe.Count()) * width;
    marks.resize(pixels);
    planes.marks.Read(stripe.first, stripe.Count(), marks.data());
    valid.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      valid[i] = marks[i] != kInvalid;
      shadowPixels += IsShadowMark(marks[i]);
    }
    if (sinks.detection) {
      bgr.resize(3 * pixels);
      shown.resize(3 * pixels);
      planes.colour.Read(stripe.first, stripe.Count(), bgr.data());
      for (int r = 0; r < stripe.Count(); ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * width;
        ConvertRow(bgr.data() + 3 * row, width, luma.data(), shown.data() + 3 * row);
        PaintShadowWhite(marks.data() + row, width, shown.data() + 3 * row);
      }
      sinks.detection->WriteRows(stripe.Count(), shown.data(), valid.data());
    }
    if (sinks.mask) {
      mask.resize(pixels);
      for (std::size_t i = 0; i < pixels; ++i) mask[i] = IsShadowMark(marks[i]) ? 255 : 0;
      sinks.mask->WriteRows(stripe.Count(), mask.data(), valid.data());
    }
    if (sinks.marks) sinks.marks->WriteRows(stripe.Count(), marks.data(), valid.data());
    progress("Writing results", double(stripe.last) / cut.height);
  }
  return shadowPixels;
}

}  // namespace

std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks) {
  CheckAnalysable(source);
  const StripeCut cut{source.Height(), std::max(1, settings.rows)};
  StripePlanes planes(settings.tempDir, source.Width(), source.Height());
  const RatioCounts counts = CountStripeRatios(source, planes, cut, settings.threads, settings.progress);
  const StripeSinks sinks =
      openSinks(counts.validPixels < static_cast<std::int64_t>(source.Width()) * source.Height());
  const int threshold =
      StripeRatioImage(planes, cut, settings.threads, counts, sinks.ratio, settings.progress);
  StripeRegionStages(planes, cut, threshold, settings.threads, settings.progress);
  return WriteResults(planes, cut, sinks, settings.progress);
}

}  // namespace sd
