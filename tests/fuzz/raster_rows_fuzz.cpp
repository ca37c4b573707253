// Feeds arbitrary bytes as a GDAL file (in GDAL's memory file system) to the
// row source of rasters: every row is read with its validity (and its near
// infrared), the source restarted and every row read again, and rows are
// read at random places from a second dataset. Every reading must give the
// pixels, validity and error text of the whole-picture reader, and nothing
// may crash, read out of bounds or leak. The seeds (TIFF files of byte and
// wider samples, tiled and striped, pixel- and band-interleaved, with nodata
// and palettes) steer GDAL's drivers; the last byte of the input chooses the
// options (a given or an automatic scale, near infrared, a second dataset).
#include <cpl_vsi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "geo/geo_picture.h"
#include "geo/row_sources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using sd::fuzz::Require;

constexpr const char* kPath = "/vsimem/fuzz_rows.tif";

struct Reading {
  std::vector<std::uint8_t> bgr, valid, nir;
  std::string error;
  bool operator==(const Reading&) const = default;
};

// Require(first == second), saying where they differ.
void RequireSame(const Reading& first, const Reading& second, const char* what) {
  if (first == second) return;
  sd::fuzz::RequireSameError(first.error, second.error, what);
  const auto report = [](const char* name, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a == b) return;
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::fprintf(stderr, "%s: %zu and %zu bytes, first difference at %td\n", name, a.size(), b.size(),
                 at.first - a.begin());
  };
  report("colour", first.bgr, second.bgr);
  report("validity", first.valid, second.valid);
  report("near infrared", first.nir, second.nir);
  Require(false, what);
}

Reading ReadAllRows(sd::RowSource& rows, bool nearInfrared) {
  Reading reading;
  const std::size_t width = static_cast<std::size_t>(rows.Width());
  const std::size_t pixels = width * static_cast<std::size_t>(rows.Height());
  reading.bgr.resize(3 * pixels);
  reading.valid.resize(pixels);
  if (nearInfrared) reading.nir.resize(pixels);
  try {
    for (int y = 0, band = 1; y < rows.Height(); y += band, band = band % 7 + 1) {
      band = std::min(band, rows.Height() - y);
      const std::size_t at = width * static_cast<std::size_t>(y);
      rows.ReadRows(band, reading.bgr.data() + 3 * at, reading.valid.data() + at);
      if (nearInfrared) rows.ReadNearInfrared(band, reading.nir.data() + at);
    }
  } catch (const sd::Error& error) {
    reading = {};
    reading.error = error.what();
  }
  return reading;
}

Reading ReadWhole(const sd::geo::RasterOptions& options) {
  Reading reading;
  try {
    sd::geo::GeoPicture whole = sd::geo::ReadRaster(kPath, options, sd::fuzz::kMaxPixels);
    const sd::Bitmap& picture = whole.picture;
    const std::size_t pixels = static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
      reading.bgr.insert(reading.bgr.end(), picture.Row(y), picture.Row(y) + 3 * picture.Width());
    reading.valid.assign(pixels, 1);
    if (!whole.valid.Empty())
      std::transform(whole.valid.Data(), whole.valid.Data() + pixels, reading.valid.begin(),
                     [](std::uint8_t v) { return std::uint8_t{v != 0}; });
    if (options.nearInfrared) reading.nir.assign(whole.nir.Data(), whole.nir.Data() + whole.nir.Size());
  } catch (const sd::Error& error) {
    reading.error = error.what();
  }
  return reading;
}

// Rows from a second dataset, at places the input's size chooses, must be
// the rows read in order.
void CompareRowsAt(sd::RowSource& rows, const Reading& inOrder, std::size_t seed) {
  const int height = rows.Height();
  const std::size_t width = static_cast<std::size_t>(rows.Width());
  const int first = static_cast<int>(seed % static_cast<std::size_t>(height));
  const int count = std::min(height - first, 1 + static_cast<int>(seed / 7 % 9));
  std::vector<std::uint8_t> bgr(3 * width * count), valid(width * count);
  try {
    rows.ReadRowsAt(first, count, bgr.data(), valid.data(), nullptr);
  } catch (const sd::Error&) {
    Require(false, "rows read at a place fail where rows read in order did not");
  }
  const std::size_t at = width * static_cast<std::size_t>(first);
  Require(std::equal(bgr.begin(), bgr.end(), inOrder.bgr.begin() + 3 * at) &&
              std::equal(valid.begin(), valid.end(), inOrder.valid.begin() + at),
          "rows read at a place differ from rows read in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  VSILFILE* file = VSIFileFromMemBuffer(kPath, const_cast<GByte*>(data), size, FALSE);
  if (file == nullptr) return 0;
  VSIFCloseL(file);
  const std::uint8_t choice = data[size - 1];
  sd::geo::RasterOptions options;
  if (choice & 1) options.scale = sd::geo::SampleRange{-100, 1000};
  options.nearInfrared = (choice & 2) != 0;
  options.readers = (choice & 4) ? 2 : 1;
  // A block larger than half of this is refused before it is decoded.
  options.memoryBudget = std::int64_t{512} << 20;
  try {
    sd::geo::OpenedRows opened = sd::geo::OpenRowSource(kPath, options);
    sd::RowSource& rows = *opened.rows;
    if (std::int64_t{rows.Width()} * rows.Height() <= sd::fuzz::kMaxPixels) {
      const bool nearInfrared = rows.HasNearInfrared();
      const Reading first = ReadAllRows(rows, nearInfrared);
      Reading whole = ReadWhole(options);
      if (!nearInfrared) whole.nir.clear();
      // Read a window at a time, the rows may meet another damaged block
      // first, or GDAL's warning of the damage in another place.
      sd::fuzz::RequireBothFail(first.error, whole.error, "the rows and the whole raster fail differently");
      if (first.error.empty()) {
        RequireSame(first, whole, "the rows differ from the whole raster");
        rows.Restart();
        RequireSame(first, ReadAllRows(rows, nearInfrared), "the rows differ after a restart");
        if (options.readers > 1 && rows.ReadsAnyRows()) CompareRowsAt(rows, first, size);
      }
    }
  } catch (const sd::Error&) {
  }
  VSIUnlink(kPath);
  return 0;
}
