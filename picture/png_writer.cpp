#include "picture/png_writer.h"

#include <string>
#include <vector>

#include "picture/error.h"
#include "picture/pixel_rows.h"
#include "picture/png_error.h"

namespace sd {
namespace {

// The libpng calls. Holds no object with a destructor, as a libpng error
// jumps back to the setjmp here. `colourRow` has room for one row of blue,
// green, red when an 8-bit bitmap goes out as RGB. Returns false on a libpng
// error.
bool Encode(std::FILE* file, const Bitmap& bitmap, bool gray, std::uint8_t* colourRow, PngErrorMessage* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, PngErrorJump, PngIgnoreWarning);
  if (png == nullptr) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()), static_cast<png_uint_32>(bitmap.Height()), 8,
               gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Speed first: a 12-megapixel detection picture took 1.96 s of processor
  // time at libpng's default level and filter choice, and takes 0.42 s at
  // level 1 with the "up" filter, whose file is even 7 % smaller (rows of
  // photographs resemble the row above more than the pixel to the left).
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  if (!gray) png_set_bgr(png);
  const bool indexed = bitmap.Format() == PixelFormat::Indexed8;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.Row(y);
    if (indexed && !gray) {
      IndexedRowToBgr(bitmap.Palette(), row, bitmap.Width(), colourRow);
      row = colourRow;
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(std::FILE* file, const Bitmap& bitmap) {
  const bool indexed = bitmap.Format() == PixelFormat::Indexed8;
  const bool gray = indexed && IsGrayPalette(bitmap.Palette());
  std::vector<std::uint8_t> colourRow(indexed && !gray ? static_cast<std::size_t>(bitmap.Width()) * 3 : 0);
  PngErrorMessage error;
  if (!Encode(file, bitmap, gray, colourRow.data(), &error)) throw Error(std::string("PNG error: ") + error.text);
}

}  // namespace sd
