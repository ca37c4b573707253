/*
 * Obtains a georeference's TIFF tags by letting GDAL write a 1 x 1 GeoTIFF into memory and parsing
 * its bytes. GeoTiffTagsOf creates, fills and closes the dataset, then TagsOfFirstIfd walks the
 * first directory and copies the wanted tags. Parsing failures travel as std::runtime_error and
 * leave as sd::Error naming the real target, after the memory file is deleted.
 */
#include "geo/geotiff_tags.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <thread>

#include "core/error.h"
#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"

namespace sd::geo {
namespace {

bool IsGeoreferenceTag(std::uint16_t tag) {
  switch (tag) {
    case 33550:  // ModelPixelScale
    case 33922:  // ModelTiepoint
    case 34264:  // ModelTransformation
    case 34735:  // GeoKeyDirectory
    case 34736:  // GeoDoubleParams
    case 34737:  // GeoAsciiParams
    case 42112:  // GDAL_METADATA
      return true;
    default:
      return false;
  }
}
// Separate from the tags above because it goes into everyImage rather than first.
constexpr std::uint16_t kNoDataTag = 42113;

// Bytes of one value of a TIFF field type, such as 2 for SHORT (3) and 8 for DOUBLE (12); 0 marks
// an unknown type, which TagsOfFirstIfd refuses.
std::size_t TypeBytes(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;
    default:
      return 0;
  }
}

template <typename T>
T Read(const GByte* bytes, std::size_t size, std::uint64_t at) {
  // With a 64-bit `at`, adding to a 32-bit file offset cannot wrap round past this check.
  if (at + sizeof(T) > size) throw std::runtime_error("GDAL's GeoTIFF is cut short");
  T value;
  // Copied rather than cast, as an offset in the file need not be aligned for T.
  std::memcpy(&value, bytes + at, sizeof(T));
  return value;
}

// The tags of the first IFD of a little-endian classic TIFF, as GDAL
// writes a small one.
GeoTiffTags TagsOfFirstIfd(const GByte* bytes, std::size_t size) {
  // BigTIFF has 43 where classic TIFF has 42 (0x2A), so it is refused here too.
  if (size < 8 || std::memcmp(bytes, "II\x2A\0", 4) != 0) throw std::runtime_error("GDAL wrote no classic TIFF");
  const std::uint32_t ifd = Read<std::uint32_t>(bytes, size, 4);
  const std::uint16_t count = Read<std::uint16_t>(bytes, size, ifd);
  GeoTiffTags tags;
  for (std::uint16_t i = 0; i < count; ++i) {
    // A 2-byte count comes first, then 12 bytes an entry: with the IFD at 8, entry 0 starts at 10
    // and entry 2 at 34.
    const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t{i};
    const std::uint16_t tag = Read<std::uint16_t>(bytes, size, entry);
    if (!IsGeoreferenceTag(tag) && tag != kNoDataTag) continue;
    const std::uint16_t type = Read<std::uint16_t>(bytes, size, entry + 2);
    const std::uint32_t values = Read<std::uint32_t>(bytes, size, entry + 4);
    const std::uint64_t length = TypeBytes(type) * std::uint64_t{values};
    // Up to 4 bytes of values sit in the entry itself, longer ones at the offset it holds: two
    // SHORTs stay inside, three (6 bytes) lie elsewhere.
    const std::uint64_t at = length <= 4 ? entry + 8 : Read<std::uint32_t>(bytes, size, entry + 8);
    if (TypeBytes(type) == 0 || at + length > size) throw std::runtime_error("GDAL's GeoTIFF holds a strange tag");
    // The explicit length keeps zero bytes within the values.
    TiffTag copied{tag, type, values, std::string(reinterpret_cast<const char*>(bytes + at), length)};
    (tag == kNoDataTag ? tags.everyImage : tags.first).push_back(std::move(copied));
  }
  return tags;
}

}  // namespace

GeoTiffTags GeoTiffTagsOf(const std::string& path, const Georeference& georeference, int bands, CodesNoData noData) {
  UseGdal();
  GdalErrors errors;
  std::ostringstream name;  // of this call alone, whatever runs beside it
  name << "/vsimem/sd_geotiff_tags_" << std::this_thread::get_id() << "_" << static_cast<const void*>(&errors)
       << ".tif";
  const std::string file = name.str();
  GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  const char* const options[] = {bands == 3 ? "PHOTOMETRIC=RGB" : "PHOTOMETRIC=MINISBLACK", nullptr};
  GDALDatasetUniquePtr dataset;
  if (tiff != nullptr) dataset.reset(tiff->Create(file.c_str(), 1, 1, bands, GDT_Byte, const_cast<char**>(options)));
  if (!dataset) throw Error("Cannot write file " + path + ": " + errors.Message("GDAL has no GeoTIFF driver"));
  // Red, green and blue are consecutive in GDALColorInterp, so band 2 gets GCI_GreenBand.
  for (int b = 1; b <= bands; ++b)
    dataset->GetRasterBand(b)->SetColorInterpretation(bands == 3 ? static_cast<GDALColorInterp>(GCI_RedBand + b - 1)
                                                                 : GCI_GrayIndex);
  ApplyGeoreference(*dataset, georeference);
  if (noData) dataset->GetRasterBand(1)->SetNoDataValue(*noData);
  // Closing makes GDAL finish the file, so its bytes may be read only after this.
  dataset.reset();
  vsi_l_offset size = 0;
  // FALSE leaves the buffer owned by the memory file: it is valid until VSIUnlink, which is why
  // the tags hold copies.
  GByte* bytes = VSIGetMemFileBuffer(file.c_str(), &size, FALSE);
  try {
    // Failures recorded in any step since the creation, closing included, surface here.
    if (errors.Failed() || bytes == nullptr) throw std::runtime_error(errors.Message("GDAL failed"));
    GeoTiffTags tags = TagsOfFirstIfd(bytes, static_cast<std::size_t>(size));
    VSIUnlink(file.c_str());
    return tags;
  } catch (const std::runtime_error& e) {
    VSIUnlink(file.c_str());
    throw Error("Cannot write file " + path + ": " + e.what());
  }
}

}  // namespace sd::geo
