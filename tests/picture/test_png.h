// libpng called directly, to make PNG files of every kind for the tests.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

#include "tests/picture/test_files.h"

namespace sd::test {

// A PNG file described by its header fields and its rows as stored.
struct PngLayout {
  int width = 1;
  int height = 1;
  int colourType = PNG_COLOR_TYPE_GRAY;
  int bitDepth = 8;
  Bytes rows;                      // every row packed as the file stores it, one after another
  std::vector<png_color> palette;  // for PNG_COLOR_TYPE_PALETTE
  bool interlaced = false;
  Bytes Build() const;
};

// `png` with the IHDR width and height replaced, its checksum made right.
Bytes WithPngSize(Bytes png, std::uint32_t width, std::uint32_t height);

// The filtered rows a PNG file stores, inflated by zlib from its IDAT chunks,
// more strictly than a PNG reader looks: throws std::runtime_error unless
// every chunk's CRC is right and the chunks hold exactly one zlib stream,
// whole, its Adler-32 right, nothing after it.
Bytes InflatedPngRows(const Bytes& png);

}  // namespace sd::test
