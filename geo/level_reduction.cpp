/*
 * Halves a picture level in both directions: each output pixel comes from a 2 x 2 square of input,
 * as the rounded mean of its pixels with data or as one of them unchanged. ReduceRows hands whole
 * squares to loops specialised by bands, mask and method, and finishes an odd last column or a
 * lone row with general code. Both paths follow the same rounding and choice of pixel, so a change
 * to one belongs in the other.
 */
#include "geo/level_reduction.h"

#include <initializer_list>

namespace sd::geo {
namespace {

// Pixels 0 .. pairs - 1 of the output, each from two whole columns of both
// rows: the bulk of every row, in loops the compiler can keep tight.
template <int kBands, bool kMasked, bool kNearest>
void ReduceWholeSquares(int pairs, LevelRow upper, LevelRow lower, std::uint8_t* outPixels, std::uint8_t* outMask) {
  for (int x = 0; x < pairs; ++x) {
    const int l = 2 * x, r = 2 * x + 1;
    const std::uint8_t* p[4] = {upper.pixels + l * kBands, upper.pixels + r * kBands, lower.pixels + l * kBands,
                                lower.pixels + r * kBands};
    std::uint8_t* out = outPixels + x * kBands;
    if constexpr (!kMasked) {
      // Adding 2 rounds halves up: 10, 10, 11, 11 give (42 + 2) / 4 = 11.
      for (int b = 0; b < kBands; ++b)
        out[b] = kNearest ? p[0][b] : static_cast<std::uint8_t>((p[0][b] + p[1][b] + p[2][b] + p[3][b] + 2) / 4);
    } else {
      const bool v[4] = {upper.mask[l] != 0, upper.mask[r] != 0, lower.mask[l] != 0, lower.mask[r] != 0};
      const int withData = v[0] + v[1] + v[2] + v[3];
      outMask[x] = withData > 0 ? 255 : 0;
      if constexpr (kNearest) {
        // The first pixel with data in the order upper left, upper right, lower left, lower right;
        // with none, the upper left, whose mask byte is then 0.
        const int chosen = v[0] ? 0 : v[1] ? 1 : v[2] ? 2 : v[3] ? 3 : 0;
        for (int b = 0; b < kBands; ++b) out[b] = p[chosen][b];
      } else if (withData == 4 || withData == 0) {
        // Four pixels without data are averaged like four with it; only outMask tells the results
        // apart.
        for (int b = 0; b < kBands; ++b)
          out[b] = static_cast<std::uint8_t>((p[0][b] + p[1][b] + p[2][b] + p[3][b] + 2) / 4);
      } else {
        for (int b = 0; b < kBands; ++b) {
          int sum = 0;
          for (int i = 0; i < 4; ++i) sum += v[i] ? p[i][b] : 0;
          // Half the divisor rounds to nearest: three valid pixels 10, 10, 12 give (32 + 1) / 3 =
          // 11.
          out[b] = static_cast<std::uint8_t>((sum + withData / 2) / withData);
        }
      }
    }
  }
}

template <int kBands>
void ReduceWholeSquares(const CogShape& shape, int pairs, LevelRow upper, LevelRow lower, std::uint8_t* outPixels,
                        std::uint8_t* outMask) {
  const bool nearest = shape.overviews == Overviews::kNearest;
  // A masked shape needs both rows' masks and outMask, which the loop uses without a null test.
  if (shape.masked)
    (nearest ? ReduceWholeSquares<kBands, true, true> : ReduceWholeSquares<kBands, true, false>)(pairs, upper, lower,
                                                                                                 outPixels, outMask);
  else
    (nearest ? ReduceWholeSquares<kBands, false, true> : ReduceWholeSquares<kBands, false, false>)(pairs, upper, lower,
                                                                                                   outPixels, outMask);
}

}  // namespace

void ReduceRows(const CogShape& shape, int width, LevelRow upper, const LevelRow* lower, std::uint8_t* outPixels,
                std::uint8_t* outMask) {
  const int bands = shape.bands;
  // Rounds up for an odd width: 5 columns give 3 pixels, two from whole squares and the third from
  // column 4 alone.
  const int reduced = (width + 1) / 2;
  int x = 0;
  if (lower != nullptr) {
    x = width / 2;
    (bands == 3 ? ReduceWholeSquares<3> : ReduceWholeSquares<1>)(shape, x, upper, *lower, outPixels, outMask);
  }
  // The rest: a lone row, and a last column alone.
  for (; x < reduced; ++x) {
    const std::uint8_t* pixels[4];
    bool valid[4];
    int n = 0;
    // Upper row first, left to right, so that the nearest choice below matches the one for whole
    // squares.
    for (const LevelRow* row : std::initializer_list<const LevelRow*>{&upper, lower}) {
      if (row == nullptr) continue;
      for (int c = 2 * x; c < 2 * x + 2 && c < width; ++c) {
        pixels[n] = row->pixels + static_cast<std::size_t>(c) * bands;
        // A row without a mask counts as valid throughout.
        valid[n++] = row->mask == nullptr || row->mask[c] != 0;
      }
    }
    int withData = 0;
    for (int i = 0; i < n; ++i) withData += valid[i];
    if (outMask != nullptr) outMask[x] = withData > 0 ? 255 : 0;
    std::uint8_t* out = outPixels + static_cast<std::size_t>(x) * bands;
    if (shape.overviews == Overviews::kNearest) {
      // The search ends within the n pixels gathered, because withData > 0 means one of them is
      // valid.
      int chosen = 0;
      while (withData > 0 && !valid[chosen]) ++chosen;
      for (int b = 0; b < bands; ++b) out[b] = pixels[chosen][b];
      continue;
    }
    // Never 0, since the upper row always gives at least one pixel. A last column of 7 over 8,
    // both valid, gives (15 + 1) / 2 = 8.
    const int count = withData > 0 ? withData : n;
    for (int b = 0; b < bands; ++b) {
      int sum = 0;
      for (int i = 0; i < n; ++i)
        if (withData == 0 || valid[i]) sum += pixels[i][b];
      out[b] = static_cast<std::uint8_t>((sum + count / 2) / count);
    }
  }
}

}  // namespace sd::geo
