// libjpeg called directly, as a reference for the picture tests.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "tests/picture/test_files.h"

namespace sd::test {

// Encodes interleaved samples (`components` bytes a pixel, in `space`) with
// libjpeg's defaults, quality 90 with baseline tables and the float DCT;
// progressive (libjpeg's simple progression) when asked.
Bytes EncodeJpeg(const Bytes& samples, int width, int height, int components, J_COLOR_SPACE space,
                 bool progressive = false);

// Decodes to red, green, blue samples with the given inverse DCT.
Bytes DecodeJpegRgb(const Bytes& jpeg, J_DCT_METHOD method);

}  // namespace sd::test
