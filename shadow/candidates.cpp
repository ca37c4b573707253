#include "shadow/candidates.h"

#include <algorithm>
#include <vector>

#include "core/parallel_rows.h"
#include "shadow/histogram_counting.h"
#include "shadow/shadow_detect.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sd {
namespace {

// Rows a worker takes at a time (taken in turn, so that a core the machine
// gives less time holds no band up).
constexpr int kRowChunk = 64;

// Every pixel is counted, and those without data are taken out after, so
// that the counting stays free of tests.
std::int64_t LeaveOutValuesWithoutData(RowsView ratio, RowsView validity, RowRange band, int width,
                                       WideHistogram& histogram) {
  std::int64_t without = 0;
  for (int y = band.first; y < band.last; ++y) {
    const std::uint8_t* valid = validity[y];
    const std::uint8_t* values = ratio[y];
    for (int x = 0; x < width; ++x) {
      if (valid[x]) continue;
      --histogram[values[x]];
      ++without;
    }
  }
  return without;
}

}  // namespace

std::int64_t CountRatioImage(RowsView ratio, RowsView validity, RowRange band, int width, int threads,
                             WideHistogram& histogram) {
  std::vector<InterleavedHistogram> partial(threads);
  ForEachRowChunk(band.Count(), threads, kRowChunk, [&](int worker, int from, int to) {
    for (int y = band.first + from; y < band.first + to; ++y) partial[worker].Add(ratio[y], width);
  });
  Histogram counted{};  // a band held whole has at most 2^30 pixels
  for (const InterleavedHistogram& counts : partial) counts.AddTo(counted);
  for (int i = 0; i < 256; ++i) histogram[i] += counted[i];
  const std::int64_t pixels = std::int64_t{band.Count()} * width;
  if (validity.Empty()) return pixels;
  return pixels - LeaveOutValuesWithoutData(ratio, validity, band, width, histogram);
}

int DetectionThreshold(const WideHistogram& histogram, std::int64_t validPixels) {
  if (validPixels == 0) return 256;
  return FastOtsu(histogram, validPixels).threshold;
}

// Sixteen marks at a time where SSE2 is there (x86-64 always).
void MarkCandidates(RowsView ratio, RowsView validity, RowRange band, int width, int threshold, int threads,
                    RowsView marks) {
  ForEachRowChunk(band.Count(), threads, kRowChunk, [&](int, int from, int to) {
    for (int y = band.first + from; y < band.first + to; ++y) {
      const std::uint8_t* values = ratio[y];
      std::uint8_t* row = marks[y];
      int x = 0;
#if defined(__SSE2__)
      const __m128i level = _mm_set1_epi8(static_cast<char>(std::min(threshold, 255)));
      const __m128i code = _mm_set1_epi8(static_cast<char>(threshold > 255 ? kNotCandidate : kCandidate));
      for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
        const __m128i candidate = _mm_cmpeq_epi8(_mm_max_epu8(v, level), v);  // v >= level, unsigned
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_and_si128(candidate, code));
      }
#endif
      for (; x < width; ++x) row[x] = values[x] >= threshold ? kCandidate : kNotCandidate;
      if (validity.Empty()) continue;
      const std::uint8_t* valid = validity[y];
      for (x = 0; x < width; ++x)
        if (!valid[x]) row[x] = kInvalid;
    }
  });
}

}  // namespace sd
