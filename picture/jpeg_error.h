// The libjpeg error manager of the JPEG reader and writer. libjpeg's own
// manager ends the process on a fatal error; this one jumps back to the
// caller's setjmp instead, keeping the message code, and drops warnings, so
// a damaged file decodes as far as libjpeg gets.
//
// Between setjmp and the end of the libjpeg calls, the calling function and
// everything it calls may hold no object with a destructor: the jump skips
// destructors.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <string>

#include <jpeglib.h>

namespace sd {

struct JpegErrorManager {
  jpeg_error_mgr base;  // first, so libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
};

// Installs the manager into a compress or decompress object, before its
// jpeg_create_* call. Returns manager.base for cinfo.err.
jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& manager);

// The text the user reads for a fatal libjpeg error: "JPEG error #CODE".
std::string JpegErrorText(const JpegErrorManager& manager);

}  // namespace sd
