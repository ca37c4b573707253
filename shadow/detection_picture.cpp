#include "shadow/detection_picture.h"

#include <bit>
#include <vector>

#include "core/byte_mask.h"
#include "core/parallel_rows.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"
#include "shadow/ycbcr_rows.h"

namespace sd {
namespace {

constexpr int kRowChunk = 64;

}  // namespace

// The chroma planes of the straightforward computation are left out: the
// only chroma that reaches the picture is that of unmarked pixels, which is
// their conversion's, and that of rejected pixels, which is the conversion
// of their colour in the colour planes (every other rewrite of Cb and Cr
// goes with a mark of shadow, which paints the pixel white).
std::int64_t ShowDetection(RowsView picture, RowsView marks, const ColourPlanes* colour, RowRange band, int width,
                           const AnalysisOptions& how, RowsView shown) {
  const int threads = ThreadCount(how.threads);
  std::vector<std::vector<std::uint8_t>> lumaRows(threads, std::vector<std::uint8_t>(width));
  std::vector<std::int64_t> shadow(threads, 0);
  ForEachRowChunk(band.Count(), threads, kRowChunk, [&](int worker, int from, int to) {
    std::uint8_t* luma = lumaRows[worker].data();
    for (int y = band.first + from; y < band.first + to; ++y) {
      const std::uint8_t* rowMarks = marks[y];
      const std::uint8_t* bgr = picture[y];
      std::uint8_t* out = shown[y];
      ConvertRow(bgr, width, luma, out, how.engine);
      PaintShadowWhite(rowMarks, width, out, how.engine);
      shadow[worker] += CountShadowMarks(rowMarks, static_cast<std::size_t>(width));
      if (!colour) continue;
      const auto showRejected = [&](int x) {
        // The colour planes are the picture's channels when they come from
        // its ratio image: then the conversion has shown the pixel so.
        if (colour->red[y][x] == bgr[3 * x + 2] && colour->green[y][x] == bgr[3 * x + 1] &&
            colour->blue[y][x] == bgr[3 * x])
          return;
        const YCbCr chroma = ChromaOfColour(*colour, x, y);
        const Rgb rgb = ToRgb(luma[x], chroma.cb, chroma.cr);
        out[3 * x] = rgb.blue;
        out[3 * x + 1] = rgb.green;
        out[3 * x + 2] = rgb.red;
      };
      int x = 0;
      for (; x + 64 <= width; x += 64)
        for (std::uint64_t rejected = EqualityMask(rowMarks + x, kRejected); rejected; rejected &= rejected - 1)
          showRejected(x + std::countr_zero(rejected));
      for (; x < width; ++x)
        if (rowMarks[x] == kRejected) showRejected(x);
    }
  });
  std::int64_t total = 0;
  for (const std::int64_t count : shadow) total += count;
  return total;
}

}  // namespace sd
