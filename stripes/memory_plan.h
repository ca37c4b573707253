// How a run of the command line fits its memory budget: a picture whose
// analysis fits is analysed whole, a larger one in stripes of as many rows
// as the budget allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sd {

// What the whole-picture analysis of the command line keeps at its peak: a
// share for each pixel and one for the libraries and tables, taken from runs
// at 2 and 12 megapixels with every result asked for. Measured: 7.3 bytes a
// pixel and 15 MB when the project's own readers and writers do the files,
// 11.3 bytes and 124 MB when GDAL reads the picture or writes a result
// (GeoTIFF, polygons); the compensation's results add 8.5 and 6.4 bytes.
struct PeakMemory {
  std::int64_t perPixel;
  std::int64_t fixed;
};
PeakMemory WholePicturePeak(bool compensated, bool geospatial);

// What the passes over a stripe keep at their peak, a pixel of the stripe
// (the smoothing's fields and windows, or the region passes' planes and
// runs).
inline constexpr std::int64_t kStripeBytesPerPixel = 32;
// What the stripes keep in temporary files, a pixel of the picture.
inline constexpr std::int64_t kTemporaryBytesPerPixel = 7;

// 2 GiB, or a quarter of the physical memory when that is less.
std::int64_t DefaultMemoryBudget();

// The most pixels the whole-picture analysis takes within `budget` bytes
// (0 when the budget does not cover the fixed share).
std::int64_t WholePicturePixels(std::int64_t budget, bool compensated = false, bool geospatial = true);

// The rows of a stripe of a picture `width` pixels wide within `budget`
// bytes: three quarters of it for the stripe (the rest for the libraries
// and the region tables), at least one row, at most `height`.
int StripeRows(std::int64_t budget, int width, int height);

// A size as a person writes it: a whole or decimal number with an optional
// K, M, G or T (powers of 1024; also KB, MB, ... or KiB, MiB, ...), bytes
// without. nullopt for anything else, zero or negative.
std::optional<std::int64_t> ParseMemorySize(std::string_view text);

// "1.5 GB" (powers of 1024, one decimal), for messages.
std::string FormatBytes(std::int64_t bytes);

}  // namespace sd
