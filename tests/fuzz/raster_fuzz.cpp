// Feeds arbitrary bytes to the raster reader as a GDAL file (in GDAL's
// memory file system): it must return a picture or throw sd::Error, never
// crash, read out of bounds or leak. GDAL's drivers choose by content, so
// the seeds (TIFF of every layout the reader takes) steer which driver runs.
#include <cpl_vsi.h>

#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "geo/geo_picture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
constexpr const char* kPath = "/vsimem/fuzz_input";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VSILFILE* file = VSIFileFromMemBuffer(kPath, const_cast<GByte*>(data), size, FALSE);
  if (file == nullptr) return 0;
  VSIFCloseL(file);
  try {
    sd::geo::ReadRaster(kPath, {}, sd::fuzz::kMaxPixels);
  } catch (const sd::Error&) {
  }
  VSIUnlink(kPath);
  return 0;
}
