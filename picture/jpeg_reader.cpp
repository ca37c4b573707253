#include "picture/jpeg_reader.h"

#include <algorithm>

#include "picture/decode_outcome.h"
#include "picture/jpeg_error.h"

#include <jerror.h>

namespace sd {
namespace {

// A libjpeg source reading a ByteSource in chunks, so a large file is never
// held in memory whole. Like libjpeg's stdio source, it reports an empty
// file as an error and a cut-off one as a warning followed by an end marker.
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

// The libjpeg calls. Holds no object with a destructor, as a fatal libjpeg
// error jumps back to the setjmp here.
DecodeOutcome Decode(const ByteSource& source, std::int64_t maxPixels, Bitmap* bitmap, JpegErrorManager* errors,
               long* width, long* height) {
  jpeg_decompress_struct cinfo{};
  cinfo.err = InstallJpegErrorManager(*errors);
  if (setjmp(errors->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return DecodeOutcome::kLibraryError;
  }
  jpeg_create_decompress(&cinfo);
  InstallSource(&cinfo, source);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_FLOAT;

  const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_EXT_BGR;

  *width = static_cast<long>(cinfo.image_width);
  *height = static_cast<long>(cinfo.image_height);
  if (*width > maxPixels / *height) {  // libjpeg has refused a zero size already
    jpeg_destroy_decompress(&cinfo);
    return DecodeOutcome::kTooLarge;
  }
  if (!TryAllocateBitmap(bitmap, static_cast<int>(*width), static_cast<int>(*height),
                      gray ? PixelFormat::Indexed8 : PixelFormat::Bgr24)) {
    jpeg_destroy_decompress(&cinfo);
    return DecodeOutcome::kOutOfMemory;
  }

  jpeg_start_decompress(&cinfo);
  JSAMPARRAY inkRow = inks ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                        cinfo.output_width * 4, 1)
                           : nullptr;
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* out = bitmap->Row(static_cast<int>(cinfo.output_scanline));
    if (!inks) {
      jpeg_read_scanlines(&cinfo, &out, 1);
      continue;
    }
    jpeg_read_scanlines(&cinfo, inkRow, 1);
    const JSAMPLE* cmyk = inkRow[0];
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x, cmyk += 4, out += 3) {
      out[0] = InkToLight(cmyk[2], cmyk[3], inverted);
      out[1] = InkToLight(cmyk[1], cmyk[3], inverted);
      out[2] = InkToLight(cmyk[0], cmyk[3], inverted);
    }
  }
  // Not jpeg_finish_decompress: the picture is complete, and damage after it
  // must not turn a decoded picture into an error.
  jpeg_destroy_decompress(&cinfo);
  return DecodeOutcome::kDecoded;
}

}  // namespace

Bitmap ReadJpeg(const ByteSource& source, std::int64_t maxPixels) {
  maxPixels = std::min(maxPixels, kMaxPixels);
  Bitmap bitmap;
  JpegErrorManager errors;
  long width = 0;
  long height = 0;
  const DecodeOutcome outcome = Decode(source, maxPixels, &bitmap, &errors, &width, &height);
  return DecodedOrThrow(outcome, std::move(bitmap), JpegErrorText(errors), width, height, maxPixels);
}

}  // namespace sd
