/*
 * Takes libjpeg's default error handlers and replaces three: a fatal error makes the caller's
 * setjmp return 1, and the two message handlers do nothing.
 */
#include "picture/jpeg_error.h"

namespace sd {
namespace {

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void Ignore(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& manager) {
  // Fills in every handler, so it must run before the assignments below.
  jpeg_std_error(&manager.base);
  manager.base.error_exit = JumpBack;
  manager.base.emit_message = Ignore;
  manager.base.output_message = IgnoreOutput;
  return &manager.base;
}

std::string JpegErrorText(const JpegErrorManager& manager) {
  return "JPEG error #" + std::to_string(manager.base.msg_code);
}

}  // namespace sd
