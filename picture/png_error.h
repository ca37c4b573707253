// The libpng error handling of the PNG reader. libpng's own handler prints
// to the terminal before it jumps; this one keeps the message for the
// caller's sd::Error and prints nothing.
//
// Between setjmp(png_jmpbuf(png)) and the end of the libpng calls, the
// calling function and everything it calls may hold no object with a
// destructor: the jump skips destructors.
#pragma once

#include <png.h>

namespace sd {

struct PngErrorMessage {
  char text[200] = "";
  // Whether a warning fails as an error does. Reading the image data,
  // libpng only warns of some damage (compressed data past the picture's,
  // a broken stream once the last row is out) and goes on.
  bool refuseWarnings = false;
};

// Handlers for png_create_read_struct, whose error pointer is a
// PngErrorMessage: an error keeps its message and jumps; a warning is
// dropped, or kept and jumps when refuseWarnings is set.
void PngErrorJump(png_structp png, png_const_charp message);
void PngWarning(png_structp png, png_const_charp message);

}  // namespace sd
