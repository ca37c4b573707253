// Feeds arbitrary bytes to one picture reader, SD_FUZZ_READER (ReadBmp,
// ReadJpeg, ReadPng or ReadPgm, chosen when the target is built): it must return a picture or
// throw sd::Error, never crash, read out of bounds or leak.
#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "picture/bmp_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/pgm_reader.h"
#include "picture/png_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    sd::SD_FUZZ_READER(sd::MemorySource({data, size}), sd::fuzz::kMaxPixels);
  } catch (const sd::Error&) {
  }
  return 0;
}
