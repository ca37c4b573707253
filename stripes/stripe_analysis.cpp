/*
 * Drives the whole analysis in a fixed order: ratio counts first, then the sinks, the ratio image
 * with its global threshold, and last the region stages, which hand finished marks to
 * ResultWriter. The passes share the temporary planes, so none can run before the one that fills
 * what it reads. ResultWriter turns marks into the output rows and adds up the shadow pixels.
 */
#include "stripes/stripe_analysis.h"

#include <string>
#include <vector>

#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr_rows.h"
#include "stripes/stripe_ratio.h"
#include "stripes/stripe_regions.h"

namespace sd {
namespace {

// The final marks of some rows as the asked-for results, the detection
// picture from the picture's pixels (their conversion, shadow painted
// white), counting the shadow pixels.
class ResultWriter {
 public:
  // Keeps references only, so the planes and sinks must outlive the writer.
  ResultWriter(StripePlanes& planes, const StripeSinks& sinks) : planes_(planes), sinks_(sinks) {}

  // Adds to the running shadow count, so each row must be passed once. The buffers are members to
  // be reused from stripe to stripe; resizing fits them to a shorter last one.
  void Write(RowRange rows, const std::uint8_t* marks) {
    const int width = planes_.marks.Width();
    // Widened before multiplying, so that the product is not computed in int.
    const std::size_t pixels = static_cast<std::size_t>(rows.Count()) * width;
    valid_.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      valid_[i] = marks[i] != kInvalid;
      shadowPixels_ += IsShadowMark(marks[i]);
    }
    if (sinks_.detection) {
      bgr_.resize(3 * pixels);
      shown_.resize(3 * pixels);
      luma_.resize(width);
      // The pixels come from the temporary plane because the source is read only once, in an
      // earlier pass.
      planes_.colour.Read(rows.first, rows.Count(), bgr_.data());
      for (int r = 0; r < rows.Count(); ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * width;
        ConvertRow(bgr_.data() + 3 * row, width, luma_.data(), shown_.data() + 3 * row);
        // Must follow ConvertRow, which fills the row that the white is painted over.
        PaintShadowWhite(marks + row, width, shown_.data() + 3 * row);
      }
      sinks_.detection->WriteRows(rows.Count(), shown_.data(), valid_.data());
    }
    if (sinks_.mask) {
      mask_.resize(pixels);
      for (std::size_t i = 0; i < pixels; ++i) mask_[i] = IsShadowMark(marks[i]) ? 255 : 0;
      sinks_.mask->WriteRows(rows.Count(), mask_.data(), valid_.data());
    }
    if (sinks_.marks) sinks_.marks->WriteRows(rows.Count(), marks, valid_.data());
  }

  std::int64_t ShadowPixels() const { return shadowPixels_; }

 private:
  StripePlanes& planes_;
  const StripeSinks& sinks_;
  std::int64_t shadowPixels_ = 0;
  std::vector<std::uint8_t> valid_, mask_, bgr_, shown_, luma_;
};

}  // namespace

std::int64_t AnalyseInStripes(RowSource& source, const StripeSettings& settings, const SinkOpener& openSinks) {
  CheckRatioImageSize(source.Width(), source.Height());
  // A setting of 0 or less becomes stripes of one row, which keeps StripeCut from dividing by
  // zero.
  const StripeCut cut{source.Height(), std::max(1, settings.rows)};
  StripePlanes planes(settings.tempDir, source.Width(), source.Height());
  const RatioCounts counts = CountStripeRatios(source, planes, cut, settings.threads, settings.progress);
  // True when at least one pixel lacks data: a 100 x 50 picture with 4999 valid pixels gives 4999
  // < 5000. The product is taken in 64 bits.
  const StripeSinks sinks =
      openSinks(counts.validPixels < static_cast<std::int64_t>(source.Width()) * source.Height());
  const int threshold =
      StripeRatioImage(planes, cut, settings.threads, counts, sinks.ratio, settings.progress);
  ResultWriter results(planes, sinks);
  StripeRegionStages(planes, cut, threshold, settings.threads, settings.progress,
                     [&](RowRange rows, const std::uint8_t* marks) { results.Write(rows, marks); });
  return results.ShadowPixels();
}

}  // namespace sd
