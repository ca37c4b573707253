#include "picture/png_rows_writer.h"

#include <cstdio>
#include <vector>

#include "picture/atomic_file.h"
#include "picture/error.h"
#include "picture/pixel_rows.h"
#include "picture/png_error.h"
#include "picture/row_order.h"

namespace sd {
namespace {

// The libpng calls, each behind its own setjmp. They hold no object with a
// destructor, as a libpng error jumps back to the setjmp; each returns false
// on such an error.

bool Start(png_structp png, png_infop info, std::FILE* file, int width, int height, bool gray) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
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
  return true;
}

// `colourRow` (3 x width bytes) is null, or where a row of palette indexes
// becomes blue, green, red through `palette`.
bool WriteRowsOf(png_structp png, int count, const std::uint8_t* rows, std::size_t rowBytes, int width,
                 const LogicalPalette& palette, std::uint8_t* colourRow) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* row = rows + i * rowBytes;
    if (colourRow != nullptr) {
      IndexedRowToBgr(palette, row, width, colourRow);
      row = colourRow;
    }
    png_write_row(png, row);
  }
  return true;
}

bool Finish(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, nullptr);
  return true;
}

class PngRowsWriter final : public RowSink {
 public:
  PngRowsWriter(const std::string& path, int width, int height, PixelFormat format, const LogicalPalette& palette)
      : file_(path), order_(height), width_(width), palette_(palette),
        rowBytes_(static_cast<std::size_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1)) {
    const bool indexed = format == PixelFormat::Indexed8;
    const bool gray = indexed && IsGrayPalette(palette);
    if (indexed && !gray) colourRow_.resize(static_cast<std::size_t>(width) * 3);
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, PngErrorJump, PngIgnoreWarning);
    if (png_ == nullptr) throw std::bad_alloc();
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
    Check(Start(png_, info_, file_.Stream(), width, height, gray));
  }
  ~PngRowsWriter() override { Release(); }
  PngRowsWriter(const PngRowsWriter&) = delete;
  PngRowsWriter& operator=(const PngRowsWriter&) = delete;

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    RequireOpen();
    order_.Take(count);
    Check(WriteRowsOf(png_, count, pixels, rowBytes_, width_, palette_,
                      colourRow_.empty() ? nullptr : colourRow_.data()));
  }

  void Commit() override {
    RequireOpen();
    order_.RequireComplete();
    Check(Finish(png_));
    Release();
    file_.Commit();
  }

 private:
  void Release() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }
  void RequireOpen() const {
    if (png_ == nullptr) throw std::logic_error("PNG writer used after it failed");
  }
  // After a libpng error the writer is done: says why.
  void Check(bool done) {
    if (done) return;
    Release();
    // libpng reports a failed write as its own error; say what happened.
    if (file_.WriteFailed()) throw Error(file_.WriteError());
    throw Error(std::string("PNG error: ") + error_.text);
  }

  AtomicFile file_;
  RowOrder order_;
  int width_;
  LogicalPalette palette_;
  std::size_t rowBytes_;
  std::vector<std::uint8_t> colourRow_;  // empty unless rows go through the palette
  PngErrorMessage error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

std::unique_ptr<RowSink> CreatePngRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette) {
  return std::make_unique<PngRowsWriter>(path, width, height, format, palette);
}

}  // namespace sd
