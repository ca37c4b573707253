// The libpng error handling of the PNG reader and writer. libpng's own
// handler prints to the terminal before it jumps; this one keeps the message
// for the caller's sd::Error and prints nothing, and warnings are dropped.
//
// Between setjmp(png_jmpbuf(png)) and the end of the libpng calls, the
// calling function and everything it calls may hold no object with a
// destructor: the jump skips destructors.
#pragma once

#include <png.h>

namespace sd {

struct PngErrorMessage {
  char text[200] = "";
};

// Handlers for png_create_read_struct / png_create_write_struct, whose
// error pointer is a PngErrorMessage.
void PngErrorJump(png_structp png, png_const_charp message);
void PngIgnoreWarning(png_structp png, png_const_charp message);

}  // namespace sd
