#include "compensate/pixel_runs.h"

#include "compensate/pixel_kernels.h"
#include "compensate/region_correction.h"
#include "core/processor.h"

namespace sd {
namespace {

// The sums of the pixels x of x0 .. x0 + count - 1 for which take(x) holds.
// Every pixel is added, weighted 0 or 1: taken and left pixels alternate too
// irregularly for a branch. Sums in locals, which the compiler keeps in
// registers.
template <typename Take>
ChannelSums SumOfPixels(const std::uint8_t* bgr, int x0, int count, Take take) {
  std::int64_t taken = 0, sum0 = 0, sum1 = 0, sum2 = 0, squares0 = 0, squares1 = 0, squares2 = 0;
  for (int x = x0; x < x0 + count; ++x) {
    const int weight = take(x);
    const int b = bgr[3 * x] * weight, g = bgr[3 * x + 1] * weight, r = bgr[3 * x + 2] * weight;
    taken += weight;
    sum0 += b;
    sum1 += g;
    sum2 += r;
    squares0 += b * b;
    squares1 += g * g;
    squares2 += r * r;
  }
  return {taken, {sum0, sum1, sum2}, {squares0, squares1, squares2}};
}

}  // namespace

bool UsesPixelKernels(Engine engine) { return UsesAvx512(engine) && ProcessorHas(ProcessorFeature::kAvx512Vbmi); }

void MapThroughChannelTables(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out,
                             bool kernels) {
  if (kernels) {
    MapThroughChannelTablesVector(in, count, table, out);
    return;
  }
  for (int i = 0; i < count; ++i) {
    out[3 * i] = table[in[3 * i]];
    out[3 * i + 1] = table[256 + in[3 * i + 1]];
    out[3 * i + 2] = table[512 + in[3 * i + 2]];
  }
}

ChannelSums SumOfPixelsNotSkipped(const std::uint8_t* bgr, const std::uint8_t* skip, int x0, int count, bool kernels) {
  if (kernels && x0 + count >= kFirstEndForSums) return SumOfPixelsNotSkippedVector(bgr, skip, x0, count);
  return SumOfPixels(bgr, x0, count, [&](int x) { return skip[x] == 0; });
}

ChannelSums SumOfLitPixels(const std::uint8_t* bgr, const std::uint8_t* marks, int x0, int count, bool kernels) {
  if (kernels && x0 + count >= kFirstEndForSums) return SumOfLitPixelsVector(bgr, marks, x0, count);
  return SumOfPixels(bgr, x0, count, [&](int x) { return IsLitMark(marks[x]); });
}

}  // namespace sd
