#include "picture/png_error.h"

#include <cstdio>

namespace sd {

void PngErrorJump(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngErrorMessage*>(png_get_error_ptr(png));
  // Cuts text beyond 199 characters.
  std::snprintf(kept->text, sizeof kept->text, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

// libpng goes on after a warning, so jumping from here leaves it as an
// error would; the reading is destroyed, never used again.
void PngWarning(png_structp png, png_const_charp message) {
  if (static_cast<const PngErrorMessage*>(png_get_error_ptr(png))->refuseWarnings) PngErrorJump(png, message);
}

}  // namespace sd
