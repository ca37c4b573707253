// The libjpeg error manager of the JPEG reader and writer. libjpeg's own
// manager ends the process on a fatal error; this one jumps back to the
// caller's setjmp instead, keeping the message code, and prints nothing.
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

// What becomes of libjpeg's warnings.
enum class JpegWarnings {
  // Dropped: compressing, libjpeg warns of nothing that harms the file.
  kIgnore,
  // Those that say data is missing or corrupt (a cut-off file, a damaged
  // scan) fail as an error does, with the warning's code: libjpeg would
  // fill what it lost with gray and the picture would pass as whole. Those
  // about markers the reader does not use are dropped.
  kRefuseDamage,
};

struct JpegErrorManager {
  jpeg_error_mgr base;  // first, so libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  JpegWarnings warnings;
};

// Installs the manager into a compress or decompress object, before its
// jpeg_create_* call. Returns manager.base for cinfo.err.
jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& manager, JpegWarnings warnings);

// The text the user reads for a fatal libjpeg error or a refused warning:
// "JPEG error #CODE".
std::string JpegErrorText(const JpegErrorManager& manager);

}  // namespace sd
