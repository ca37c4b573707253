#include "picture/jpeg_reader.h"

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "picture/jpeg_error.h"

#include <jerror.h>

namespace sd {
namespace {

// A libjpeg source reading a ByteSource in chunks, so a large file is never
// held in memory whole. Like libjpeg's stdio source, it reports an empty
// file as an error and a cut-off one as a warning (which the reader's error
// manager makes a failure) followed by an end marker.
struct SourceManager {
  jpeg_source_mgr base;  // first, so libjpeg's pointer to it is a pointer to the whole
  const ByteSource* source;
  std::uint64_t offset;
  JOCTET* buffer;
  bool startOfFile;
};

constexpr std::size_t kChunkBytes = 64 * 1024;

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  std::size_t n = src->source->ReadAt(src->offset, src->buffer, kChunkBytes);
  if (n == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->offset += n;
  src->startOfFile = false;
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = n;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  const auto skip = static_cast<std::size_t>(count);
  if (skip <= src->base.bytes_in_buffer) {
    src->base.next_input_byte += skip;
    src->base.bytes_in_buffer -= skip;
  } else {
    src->offset += skip - src->base.bytes_in_buffer;
    src->base.bytes_in_buffer = 0;
  }
}

void InstallSource(j_decompress_ptr cinfo, const ByteSource& source) {
  auto* src = static_cast<SourceManager*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SourceManager)));
  src->base.init_source = InitSource;
  src->base.fill_input_buffer = FillInputBuffer;
  src->base.skip_input_data = SkipInputData;
  src->base.resync_to_restart = jpeg_resync_to_restart;
  src->base.term_source = TermSource;
  src->base.next_input_byte = nullptr;
  src->base.bytes_in_buffer = 0;
  src->source = &source;
  src->offset = 0;
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kChunkBytes));
  src->startOfFile = true;
  cinfo->src = &src->base;
}

// One ink times black, both as decoded; `inverted` when the file stores
// 255 - ink, as Adobe's CMYK files do.
std::uint8_t InkToLight(unsigned ink, unsigned black, bool inverted) {
  if (!inverted) {
    ink = 255 - ink;
    black = 255 - black;
  }
  return static_cast<std::uint8_t>((ink * black + 127) / 255);
}

// A file of several scans (progressive) is decoded from the coefficients of
// the whole picture, which libjpeg holds, so the picture must be small
// enough to hold even when read a band of rows at a time.
void CheckProgressiveSize(std::int64_t width, std::int64_t height) {
  if (width > kMaxPixels / height)
    throw Error("Progressive JPEG image is too large to read: " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, the limit for a progressive image is " +
                std::to_string(kMaxPixels) + " pixels");
}

// libjpeg's decompression state, destroyed on every path.
struct Decompression {
  JpegErrorManager errors;
  jpeg_decompress_struct cinfo{};
  bool multipleScans = false;  // progressive: libjpeg holds the whole picture's coefficients
  bool started = false;
  bool failed = false;  // a failed decompression is not used again
  Decompression() = default;
  Decompression(const Decompression&) = delete;
  Decompression& operator=(const Decompression&) = delete;
  ~Decompression() { jpeg_destroy_decompress(&cinfo); }
};

// The libjpeg calls run in the Try functions: they hold no object with a
// destructor, as a fatal libjpeg error jumps back to their setjmp, and
// report it as false.
class JpegDecoder final : public RowDecoder {
 public:
  JpegDecoder(const ByteSource& source, const PixelLimit& limit) : source_(source) {
    Open();
    // libjpeg has refused a zero size already.
    CheckPixelLimit(state_->cinfo.image_width, state_->cinfo.image_height, limit);
    if (!limit && state_->multipleScans) CheckProgressiveSize(state_->cinfo.image_width, state_->cinfo.image_height);
    const J_COLOR_SPACE space = state_->cinfo.out_color_space;
    SetShape(static_cast<int>(state_->cinfo.image_width), static_cast<int>(state_->cinfo.image_height),
             space == JCS_GRAYSCALE ? PixelFormat::Indexed8 : PixelFormat::Bgr24);
    if (space == JCS_CMYK) inks_.resize(4 * static_cast<std::size_t>(Width()));
  }

  void ReadNextRow(std::uint8_t* row) override {
    if (!TryReadRow(inks_.empty() ? row : inks_.data())) Fail();
    if (inks_.empty()) return;
    const bool inverted = state_->cinfo.saw_Adobe_marker;
    const std::uint8_t* cmyk = inks_.data();
    for (int x = 0; x < Width(); ++x, cmyk += 4, row += 3) {
      row[0] = InkToLight(cmyk[2], cmyk[3], inverted);
      row[1] = InkToLight(cmyk[1], cmyk[3], inverted);
      row[2] = InkToLight(cmyk[0], cmyk[3], inverted);
    }
  }

  // libjpeg reads a file only forwards: decoding starts again.
  void Rewind() override { Open(); }

  // A progressive file's coefficients: 64 of two bytes a block of each
  // component.
  std::int64_t WholeBytes() const override {
    if (!state_->multipleScans) return 0;
    const jpeg_decompress_struct& cinfo = state_->cinfo;
    std::int64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks += std::int64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    return blocks * DCTSIZE2 * static_cast<std::int64_t>(sizeof(JCOEF));
  }

 private:
  void Open() {
    state_ = std::make_unique<Decompression>();
    if (!TryOpen()) Fail();
  }

  [[noreturn]] void Fail() const { throw Error(JpegErrorText(state_->errors)); }

  bool TryOpen() noexcept {
    jpeg_decompress_struct& cinfo = state_->cinfo;
    cinfo.err = InstallJpegErrorManager(state_->errors, JpegWarnings::kRefuseDamage);
    state_->failed = true;
    if (setjmp(state_->errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    InstallSource(&cinfo, source_);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_EXT_BGR;
    state_->multipleScans = jpeg_has_multiple_scans(&cinfo);
    state_->failed = false;
    return true;
  }

  // Not jpeg_finish_decompress after the last row: the picture is complete,
  // and damage after it must not turn a decoded picture into an error.
  bool TryReadRow(JSAMPROW row) noexcept {
    Decompression& state = *state_;
    if (state.failed) return false;  // not again until Rewind, with the same error
    state.failed = true;
    if (setjmp(state.errors.jump)) return false;
    if (!state.started) jpeg_start_decompress(&state.cinfo);
    state.started = true;
    jpeg_read_scanlines(&state.cinfo, &row, 1);
    state.failed = false;
    return true;
  }

  const ByteSource& source_;
  std::unique_ptr<Decompression> state_;
  std::vector<std::uint8_t> inks_;  // one row of CMYK samples
};

}  // namespace

std::unique_ptr<RowDecoder> OpenJpegDecoder(const ByteSource& source, const PixelLimit& limit) {
  return std::make_unique<JpegDecoder>(source, limit);
}

Bitmap ReadJpeg(const ByteSource& source, std::int64_t maxPixels) {
  JpegDecoder decoder(source, maxPixels);
  return DecodeWhole(decoder);
}

}  // namespace sd
