// Samples wider than a byte (UInt16, Int16, UInt32, Float32, ...) brought to
// 0..255 by one linear map shared by the three colour bands: separate maps
// would change the hue that the analysis measures.
//
//   byte = clamp(floor((v - low) x 255 / (high - low) + 0.5), 0, 255)
//
// in double precision (round half up). Without a range given, low and high
// are the 0.1 % and 99.9 % points of all valid samples of the three bands
// together: with the n samples sorted, those of ranks k and n - 1 - k, where
// k = (n - 1) div 1000.
#pragma once

#include <cstdint>
#include <vector>

namespace sd::geo {

struct SampleRange {
  double low = 0;
  double high = 255;
};

// The byte of sample `v` (not NaN). A range whose high is not above its low
// maps every sample at or below low to 0 and every other to 255. Infinite
// samples and ends of the range (a Float32 raster's infinities, in its
// automatic range) map to the map's limit: 0 at or below low, 255 at or
// above high, and between them 255 when only low is infinite, 128 when both
// ends are.
std::uint8_t ScaleSample(double v, const SampleRange& range);

// The valid samples of a raster, counted as they are read, and their 0.1 %
// and 99.9 % points, in memory that does not grow with the picture. Whole
// numbers of 16 bits or fewer are counted in a table (512 KB) in one pass;
// other samples are found digit by digit, 16 bits of their order a pass,
// from a table of each point's candidates (1 MB): up to four passes over
// the same samples.
class SampleCounter {
 public:
  // `smallIntegers`: every sample is a whole number in -32768..65535.
  explicit SampleCounter(bool smallIntegers);
  void Add(double v);
  // After a pass over every sample: whether the same samples must be added
  // once more (in any order) before AutoRange.
  bool NextPass();
  // The range of the 0.1 % and 99.9 % points; 0..255 when nothing was added.
  SampleRange AutoRange();

 private:
  // One point being found: its rank among the samples that share the
  // `known` leading bits of `prefix` (of the samples' order keys), and the
  // counts of the next 16 bits of those samples in this pass.
  struct Point {
    std::uint64_t rank = 0;
    std::uint64_t prefix = 0;
    int known = 0;
    bool found = false;
    std::uint64_t lowest = ~std::uint64_t{0}, highest = 0;  // of the candidates this pass
    std::vector<std::uint64_t> counts;
  };
  void Narrow(Point& point);

  bool smallIntegers_;
  std::vector<std::uint64_t> counts_;  // index v + 32768
  std::vector<Point> points_;          // the low and high points of wider samples
  std::uint64_t total_ = 0;            // counted in the first pass
  bool first_ = true;
};

}  // namespace sd::geo
