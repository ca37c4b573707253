#include "picture/png_reader.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "picture/decode_outcome.h"
#include "picture/png_error.h"

namespace sd {
namespace {

struct ReadState {
  const ByteSource* source;
  std::uint64_t offset;
};

void ReadBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  const std::size_t n = state->source->ReadAt(state->offset, data, length);
  state->offset += n;
  if (n != length) png_error(png, "the file is cut short");
}

// Asks libpng for one byte per gray or palette sample and blue, green, red
// for colour, whatever the file stores. Returns the format this gives.
PixelFormat RequestEightBitSamples(png_structp png, png_infop info) {
  const int colourType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (bitDepth == 16) png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  if (colourType & PNG_COLOR_MASK_COLOR && colourType != PNG_COLOR_TYPE_PALETTE) {
    png_set_bgr(png);
    return PixelFormat::Bgr24;
  }
  return PixelFormat::Indexed8;
}

// The file's palette; entries it does not list are black.
LogicalPalette FilePalette(png_structp png, png_infop info) {
  LogicalPalette palette{};
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) == 0) return palette;
  for (int i = 0; i < std::min(count, 256); ++i) {
    palette.entries[i] = PaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 0};
  }
  return palette;
}

// The libpng calls. Holds no object with a destructor, as a libpng error
// jumps back to the setjmp here.
DecodeOutcome Decode(const ByteSource& source, std::int64_t maxPixels, Bitmap* bitmap, PngErrorMessage* error,
               long* width, long* height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, PngErrorJump, PngIgnoreWarning);
  if (png == nullptr) return DecodeOutcome::kOutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return DecodeOutcome::kOutOfMemory;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::kLibraryError;
  }
  ReadState state{&source, 0};
  png_set_read_fn(png, &state, ReadBytes);
  // The picture-size limit below decides, not libpng's smaller default.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  *width = static_cast<long>(png_get_image_width(png, info));
  *height = static_cast<long>(png_get_image_height(png, info));
  if (*width > maxPixels / *height) {  // libpng has refused a zero size already
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::kTooLarge;
  }
  const PixelFormat format = RequestEightBitSamples(png, info);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (!TryAllocateBitmap(bitmap, static_cast<int>(*width), static_cast<int>(*height), format)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::kOutOfMemory;
  }
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) bitmap->SetPalette(FilePalette(png, info));
  if (png_get_rowbytes(png, info) != bitmap->RowBytes()) png_error(png, "unexpected row length");

  // Each pass of an interlaced file adds its pixels to the rows of the
  // passes before.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < bitmap->Height(); ++y) png_read_row(png, bitmap->Row(y), nullptr);
  }
  // Not png_read_end: the picture is complete, and damage in the chunks
  // after it must not turn a decoded picture into an error.
  png_destroy_read_struct(&png, &info, nullptr);
  return DecodeOutcome::kDecoded;
}

}  // namespace

bool HasPngSignature(const std::uint8_t* bytes) { return png_sig_cmp(bytes, 0, 8) == 0; }

Bitmap ReadPng(const ByteSource& source, std::int64_t maxPixels) {
  maxPixels = std::min(maxPixels, kMaxPixels);
  Bitmap bitmap;
  PngErrorMessage error;
  long width = 0;
  long height = 0;
  DecodeOutcome outcome = Decode(source, maxPixels, &bitmap, &error, &width, &height);
  // libpng reports a failed allocation as an error of its own.
  if (outcome == DecodeOutcome::kLibraryError && strcasecmp(error.text, "Out of memory") == 0) {
    outcome = DecodeOutcome::kOutOfMemory;
  }
  const std::string errorText = std::string("PNG image is not valid: ") + error.text;
  return DecodedOrThrow(outcome, std::move(bitmap), errorText, width, height, maxPixels);
}

}  // namespace sd
