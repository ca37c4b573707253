#include "picture/jpeg_rows_writer.h"

#include <vector>

#include "core/error.h"
#include "picture/atomic_file.h"
#include "picture/jpeg_error.h"
#include "picture/pixel_rows.h"
#include "picture/row_order.h"

namespace sd {
namespace {

// The libjpeg calls, each behind its own setjmp. They hold no object with a
// destructor, as a fatal libjpeg error jumps back to the setjmp; each
// returns false on such an error.

bool Start(jpeg_compress_struct* cinfo, JpegErrorManager* errors, std::FILE* file, int width, int height) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, file);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 90, TRUE);
  cinfo->dct_method = JDCT_FLOAT;  // after jpeg_set_defaults, which resets it
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

// `colourRow` (3 x width bytes) is null, or where a row of palette indexes
// becomes blue, green, red through `palette`.
bool WriteRowsOf(jpeg_compress_struct* cinfo, JpegErrorManager* errors, int count, const std::uint8_t* rows,
                 std::size_t rowBytes, const LogicalPalette& palette, std::uint8_t* colourRow) {
  if (setjmp(errors->jump)) return false;
  for (int i = 0; i < count; ++i) {
    // libjpeg only reads the rows it is given, but its interface is not const.
    JSAMPROW row = const_cast<JSAMPROW>(rows + i * rowBytes);
    if (colourRow != nullptr) {
      IndexedRowToBgr(palette, row, static_cast<int>(cinfo->image_width), colourRow);
      row = colourRow;
    }
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  return true;
}

bool Finish(jpeg_compress_struct* cinfo, JpegErrorManager* errors) {
  if (setjmp(errors->jump)) return false;
  jpeg_finish_compress(cinfo);
  return true;
}

class JpegRowsWriter final : public RowSink {
 public:
  JpegRowsWriter(const std::string& path, int width, int height, PixelFormat format, const LogicalPalette& palette)
      : file_(path), order_(height), palette_(palette),
        rowBytes_(static_cast<std::size_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1)) {
    if (format == PixelFormat::Indexed8) colourRow_.resize(static_cast<std::size_t>(width) * 3);
    cinfo_.err = InstallJpegErrorManager(errors_, JpegWarnings::kIgnore);
    open_ = true;
    Check(Start(&cinfo_, &errors_, file_.Stream(), width, height));
  }
  ~JpegRowsWriter() override { Release(); }
  JpegRowsWriter(const JpegRowsWriter&) = delete;
  JpegRowsWriter& operator=(const JpegRowsWriter&) = delete;

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    RequireOpen();
    order_.Take(count);
    Check(WriteRowsOf(&cinfo_, &errors_, count, pixels, rowBytes_, palette_,
                      colourRow_.empty() ? nullptr : colourRow_.data()));
  }

  void Commit() override {
    RequireOpen();
    order_.RequireComplete();
    Check(Finish(&cinfo_, &errors_));
    Release();
    file_.Commit();
  }

 private:
  void Release() {
    if (open_) jpeg_destroy_compress(&cinfo_);
    open_ = false;
  }
  void RequireOpen() const {
    if (!open_) throw std::logic_error("JPEG writer used after it failed");
  }
  // After a libjpeg error the writer is done: says why.
  void Check(bool done) {
    if (done) return;
    Release();
    // libjpeg reports a failed write as its own error; say what happened.
    if (file_.WriteFailed()) throw Error(file_.WriteError());
    throw Error(JpegErrorText(errors_));
  }

  AtomicFile file_;
  RowOrder order_;
  LogicalPalette palette_;
  std::size_t rowBytes_;
  std::vector<std::uint8_t> colourRow_;  // empty unless rows go through the palette
  JpegErrorManager errors_{};
  jpeg_compress_struct cinfo_{};
  bool open_ = false;  // cinfo_ holds libjpeg's allocations
};

}  // namespace

std::unique_ptr<RowSink> CreateJpegRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                              const LogicalPalette& palette) {
  return std::make_unique<JpegRowsWriter>(path, width, height, format, palette);
}

}  // namespace sd
