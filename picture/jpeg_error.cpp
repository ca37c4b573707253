#include "picture/jpeg_error.h"

#include <jerror.h>

namespace sd {
namespace {

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings about what the reader never uses; the pixels are whole.
bool LeavesPixelsWhole(int code) {
  switch (code) {
    case JWRN_ADOBE_XFORM:  // libjpeg keeps to the colour space it would assume
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
    case JWRN_TOO_MUCH_DATA:  // the reader asks for no row past the last
      return true;
    default:
      return false;
  }
}

// Level -1 is a warning, the others trace output. libjpeg goes on after a
// warning, so jumping from here leaves it as an error would; its state is
// destroyed, never used again.
void EmitMessage(j_common_ptr cinfo, int level) {
  const auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (level < 0 && manager->warnings == JpegWarnings::kRefuseDamage && !LeavesPixelsWhole(cinfo->err->msg_code))
    JumpBack(cinfo);
}

void IgnoreOutput(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& manager, JpegWarnings warnings) {
  jpeg_std_error(&manager.base);
  manager.base.error_exit = JumpBack;
  manager.base.emit_message = EmitMessage;
  manager.base.output_message = IgnoreOutput;
  manager.warnings = warnings;
  return &manager.base;
}

std::string JpegErrorText(const JpegErrorManager& manager) {
  return "JPEG error #" + std::to_string(manager.base.msg_code);
}

}  // namespace sd
