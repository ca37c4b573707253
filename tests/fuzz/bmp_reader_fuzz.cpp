// Feeds arbitrary bytes to the BMP reader: it must return a picture or throw
// sd::Error, never crash, read out of bounds or leak.
#include <cstddef>
#include <cstdint>

#include "picture/bmp_reader.h"
#include "picture/error.h"

namespace {
// Small enough that a header claiming a huge picture stays within the
// fuzzer's memory limit, large enough for any interesting layout.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    sd::ReadBmp(sd::MemorySource({data, size}), kFuzzMaxPixels);
  } catch (const sd::Error&) {
  }
  return 0;
}
