/*
 * Stores libpng's error text where the caller can read it after the jump.
 */
#include "picture/png_error.h"

#include <cstdio>

namespace sd {

void PngErrorJump(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngErrorMessage*>(png_get_error_ptr(png));
  // Cuts text beyond 199 characters.
  std::snprintf(kept->text, sizeof kept->text, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

}  // namespace sd
