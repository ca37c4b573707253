#include "picture/jpeg_writer.h"

#include "picture/error.h"
#include "picture/jpeg_error.h"
#include "picture/pixel_rows.h"

namespace sd {
namespace {

// The libjpeg calls. Holds no object with a destructor, as a fatal libjpeg
// error jumps back to the setjmp here. Returns false on such an error.
bool Encode(std::FILE* file, const Bitmap& bitmap, JpegErrorManager* errors) {
  jpeg_compress_struct cinfo{};
  cinfo.err = InstallJpegErrorManager(*errors);
  if (setjmp(errors->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.dct_method = JDCT_FLOAT;  // after jpeg_set_defaults, which resets it
  jpeg_start_compress(&cinfo, TRUE);

  const bool indexed = bitmap.Format() == PixelFormat::Indexed8;
  JSAMPARRAY colourRow = indexed ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                              cinfo.image_width * 3, 1)
                                 : nullptr;
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    // libjpeg only reads the rows it is given, but its interface is not const.
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.Row(y));
    if (indexed) {
      IndexedRowToBgr(bitmap.Palette(), bitmap.Row(y), bitmap.Width(), colourRow[0]);
      row = colourRow[0];
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

void WriteJpeg(std::FILE* file, const Bitmap& bitmap) {
  JpegErrorManager errors;
  if (!Encode(file, bitmap, &errors)) throw Error(JpegErrorText(errors));
}

}  // namespace sd
