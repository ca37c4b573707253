#include "picture/png_reader.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "core/error.h"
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

// libpng's reading state, destroyed on every path.
struct PngReading {
  PngErrorMessage error;
  ReadState state{};
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool failed = false;  // a failed reading is not used again
  PngReading() = default;
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;
  ~PngReading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// A raw image of `rowBytes` x `height` (with a filter byte for each row) is
// deflated to at least 1/1032 of its size: a file too short for what its
// header claims is cut short or lies, and is refused before any row is
// allocated.
bool TooShortFor(std::uint64_t fileSize, std::uint64_t rowBytes, std::uint64_t height) {
  constexpr unsigned __int128 kMostDeflateRatio = 1032;
  return static_cast<unsigned __int128>(rowBytes + 1) * height > fileSize * kMostDeflateRatio;
}

// An interlaced file stores each row in up to seven passes, so its rows come
// only from the whole picture, which must be small enough to hold.
void CheckInterlacedSize(std::int64_t width, std::int64_t height) {
  if (width > kMaxPixels / height)
    throw Error("Interlaced PNG image is too large to read: " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, the limit for an interlaced image is " +
                std::to_string(kMaxPixels) + " pixels");
}

// The libpng calls run in the Try functions: they hold no object with a
// destructor, as a libpng error jumps back to their setjmp, and report it as
// false.
class PngDecoder final : public RowDecoder {
 public:
  PngDecoder(const ByteSource& source, const PixelLimit& limit) : source_(source) {
    Open();
    const png_structp png = reading_->png;
    const png_infop info = reading_->info;
    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    CheckPixelLimit(width, height, limit);  // libpng has refused a zero size already
    const std::uint64_t storedBits = std::uint64_t{width} * png_get_channels(png, info) * png_get_bit_depth(png, info);
    if (TooShortFor(source.Size(), (storedBits + 7) / 8, height))
      throw Error("PNG image is not valid: the file is cut short");
    if (!TryPrepareRows()) Fail();
    SetShape(static_cast<int>(width), static_cast<int>(height), format_,
             png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE ? FilePalette(png, info) : MakeGrayPalette());
  }

  bool Interlaced() const { return passes_ > 1; }
  std::int64_t WholeBytes() const override {
    return Interlaced() ? static_cast<std::int64_t>(RowBytes()) * Height() : 0;
  }

  // Rows one after another; an interlaced file's rows only once all its
  // passes are read, so it is decoded whole at the first row.
  void ReadNextRow(std::uint8_t* row) override {
    if (Interlaced()) {
      if (whole_.Empty()) whole_ = DecodeAllPasses();
      std::copy_n(whole_.Row(next_++), RowBytes(), row);
    } else if (!TryReadRow(row)) {
      Fail();
    }
  }

  void Rewind() override {
    next_ = 0;
    if (Interlaced()) return;  // the decoded picture serves again
    Open();
    if (!TryPrepareRows()) Fail();
  }

  // Each pass of an interlaced file adds its pixels to the rows of the
  // passes before.
  Bitmap DecodeAllPasses() {
    Bitmap bitmap = Bitmap::Unfilled(Width(), Height(), Format());
    bitmap.SetPalette(Palette());
    for (int pass = 0; pass < passes_; ++pass) {
      for (int y = 0; y < Height(); ++y) {
        if (!TryReadRow(bitmap.Row(y))) Fail();
      }
    }
    return bitmap;
  }

 private:
  void Open() {
    reading_ = std::make_unique<PngReading>();
    reading_->state = ReadState{&source_, 0};
    reading_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading_->error, PngErrorJump, PngWarning);
    if (reading_->png) reading_->info = png_create_info_struct(reading_->png);
    if (reading_->info == nullptr) throw std::bad_alloc();
    if (!TryReadInfo()) Fail();
  }

  // libpng reports a failed allocation as an error of its own.
  [[noreturn]] void Fail() const {
    if (strcasecmp(reading_->error.text, "Out of memory") == 0) throw std::bad_alloc();
    throw Error(std::string("PNG image is not valid: ") + reading_->error.text);
  }

  bool TryReadInfo() noexcept {
    PngReading& reading = *reading_;
    reading.failed = true;
    if (setjmp(png_jmpbuf(reading.png))) return false;
    png_set_read_fn(reading.png, &reading.state, ReadBytes);
    // The caller's size limit decides, not libpng's smaller default.
    png_set_user_limits(reading.png, 0x7fffffff, 0x7fffffff);
    png_read_info(reading.png, reading.info);
    reading.failed = false;
    return true;
  }

  bool TryPrepareRows() noexcept {
    PngReading& reading = *reading_;
    reading.failed = true;
    if (setjmp(png_jmpbuf(reading.png))) return false;
    format_ = RequestEightBitSamples(reading.png, reading.info);
    passes_ = png_set_interlace_handling(reading.png);
    png_read_update_info(reading.png, reading.info);
    const std::size_t bytesPerPixel = format_ == PixelFormat::Bgr24 ? 3 : 1;
    if (png_get_rowbytes(reading.png, reading.info) != png_get_image_width(reading.png, reading.info) * bytesPerPixel)
      png_error(reading.png, "unexpected row length");
    // What libpng reads from here on is the image data: a warning about it
    // means pixels are missing or wrong. Those about the chunks before (an
    // ancillary chunk the reader does not use) are dropped.
    reading.error.refuseWarnings = true;
    reading.failed = false;
    return true;
  }

  // Not png_read_end after the last row: the picture is complete, and damage
  // in the chunks after it must not turn a decoded picture into an error.
  bool TryReadRow(std::uint8_t* row) noexcept {
    PngReading& reading = *reading_;
    if (reading.failed) return false;  // not again until Rewind, with the same error
    reading.failed = true;
    if (setjmp(png_jmpbuf(reading.png))) return false;
    png_read_row(reading.png, row, nullptr);
    reading.failed = false;
    return true;
  }

  const ByteSource& source_;
  std::unique_ptr<PngReading> reading_;
  PixelFormat format_ = PixelFormat::Indexed8;
  int passes_ = 1;
  Bitmap whole_;  // an interlaced file, decoded
  int next_ = 0;
};

}  // namespace

bool HasPngSignature(const std::uint8_t* bytes) { return png_sig_cmp(bytes, 0, 8) == 0; }

std::unique_ptr<RowDecoder> OpenPngDecoder(const ByteSource& source, const PixelLimit& limit) {
  auto decoder = std::make_unique<PngDecoder>(source, limit);
  // Its rows come only all at once.
  if (decoder->Interlaced() && !limit) CheckInterlacedSize(decoder->Width(), decoder->Height());
  return decoder;
}

Bitmap ReadPng(const ByteSource& source, std::int64_t maxPixels) {
  PngDecoder decoder(source, maxPixels);
  return decoder.Interlaced() ? decoder.DecodeAllPasses() : DecodeWhole(decoder);
}

}  // namespace sd
