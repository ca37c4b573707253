// A picture file decoded one row at a time, top to bottom, in the picture's
// own format. The whole-picture readers and the row sources both decode
// through it, so that they give the same pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/bitmap.h"
#include "picture/byte_source.h"
#include "picture/row_stream.h"

namespace sd {

// The most pixels a decoder accepts (CheckPictureSize); nullopt when it
// accepts any size its format can hold, for reading a band of rows at a time.
using PixelLimit = std::optional<std::int64_t>;

// Throws the picture-size error of CheckPictureSize when `limit` is set and
// width x height exceeds it.
void CheckPixelLimit(std::int64_t width, std::int64_t height, const PixelLimit& limit);

class RowDecoder {
 public:
  virtual ~RowDecoder() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Indexed8 (palette indexes, gray levels with the gray palette) or Bgr24.
  PixelFormat Format() const { return format_; }
  const LogicalPalette& Palette() const { return palette_; }
  // Bytes of one decoded row: Width() for Indexed8, 3 x Width() for Bgr24.
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * (format_ == PixelFormat::Bgr24 ? 3 : 1); }

  // Decodes the next row into `row` (RowBytes()); never past the last row.
  // Throws sd::Error with the reader's message, std::bad_alloc.
  virtual void ReadNextRow(std::uint8_t* row) = 0;
  // Goes back to the top row.
  virtual void Rewind() = 0;
  // What the decoder holds of the whole picture (RowSource::WholeBytes).
  virtual std::int64_t WholeBytes() const { return 0; }

 protected:
  void SetShape(int width, int height, PixelFormat format, const LogicalPalette& palette = MakeGrayPalette()) {
    width_ = width;
    height_ = height;
    format_ = format;
    palette_ = palette;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::Bgr24;
  LogicalPalette palette_ = MakeGrayPalette();
};

// Every row of a freshly opened decoder in a bitmap of its format and
// palette. Throws what the decoder throws, std::bad_alloc.
Bitmap DecodeWhole(RowDecoder& decoder);

// The decoder's rows as colour (an 8-bit picture through its palette), every
// pixel valid. `decoder` reads `source`, which the row source keeps with it.
std::unique_ptr<RowSource> DecodedRowSource(std::unique_ptr<ByteSource> source, std::unique_ptr<RowDecoder> decoder);

}  // namespace sd
