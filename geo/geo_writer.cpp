#include "geo/geo_writer.h"

#include <gdal_priv.h>

#include "geo/gdal_session.h"
#include "geo/world_file.h"
#include "picture/atomic_file.h"
#include "picture/error.h"
#include "picture/picture_file.h"

namespace sd::geo {
namespace {

// The bitmap as a GDAL dataset in memory, with its georeference and mask.
GDALDatasetUniquePtr InMemory(const Bitmap& bitmap, const Georeference& georeference, const ValidityPlane& valid,
                              GdalErrors& errors, const std::string& path) {
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  const bool colour = bitmap.Format() == PixelFormat::Bgr24;
  const int bands = colour ? 3 : 1;
  GDALDatasetUniquePtr dataset(
      memory ? memory->Create("", bitmap.Width(), bitmap.Height(), bands, GDT_Byte, nullptr) : nullptr);
  if (!dataset) throw Error(CannotWrite(path, 0) + ": " + errors.Message("no memory for the raster"));
  const auto fail = [&] { throw Error("Cannot write file " + path + ": " + errors.Message("GDAL failed")); };
  const GSpacing pixelBytes = bitmap.BytesPerPixel();
  const GSpacing rowBytes = static_cast<GSpacing>(bitmap.RowBytes());
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBand* band = dataset->GetRasterBand(b);
    // Bytes 2, 1, 0 of a 24-bit pixel are red, green and blue.
    std::uint8_t* first = const_cast<std::uint8_t*>(bitmap.Row(0)) + (colour ? 3 - b : 0);
    if (band->RasterIO(GF_Write, 0, 0, bitmap.Width(), bitmap.Height(), first, bitmap.Width(), bitmap.Height(),
                       GDT_Byte, pixelBytes, rowBytes, nullptr) != CE_None)
      fail();
    band->SetColorInterpretation(colour ? static_cast<GDALColorInterp>(GCI_RedBand + b - 1) : GCI_GrayIndex);
  }
  ApplyGeoreference(*dataset, georeference);
  if (!valid.Empty()) {
    if (dataset->CreateMaskBand(GMF_PER_DATASET) != CE_None) fail();
    GDALRasterBand* mask = dataset->GetRasterBand(1)->GetMaskBand();
    if (mask->RasterIO(GF_Write, 0, 0, valid.Width(), valid.Height(), const_cast<std::uint8_t*>(valid.Data()),
                       valid.Width(), valid.Height(), GDT_Byte, 0, 0, nullptr) != CE_None)
      fail();
  }
  return dataset;
}

void SaveGeoTiff(const std::string& path, const Bitmap& bitmap, const Georeference& georeference,
                 const ValidityPlane& valid) {
  GdalErrors errors;
  GDALDriver* cog = GetGDALDriverManager()->GetDriverByName("COG");
  if (cog == nullptr) throw Error("Cannot write file " + path + ": GDAL has no COG driver");
  GDALDatasetUniquePtr source = InMemory(bitmap, georeference, valid, errors, path);
  AtomicPath file(path);
  const char* const options[] = {"COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", "NUM_THREADS=ALL_CPUS", nullptr};
  GDALDatasetUniquePtr written(
      cog->CreateCopy(file.Temporary().c_str(), source.get(), FALSE, const_cast<char**>(options), nullptr, nullptr));
  const bool created = written != nullptr;
  written.reset();  // closing flushes the last blocks; a failure shows in `errors`
  if (!created || errors.Failed()) {
    // A full disk (or a size limit) is best said in the system's words;
    // libtiff's own text names only the step that failed.
    if (errors.WriteErrno() != 0) throw Error(CannotWrite(path, errors.WriteErrno()));
    throw Error("Cannot write file " + path + ": " + errors.Message("GDAL could not write it"));
  }
  file.Commit();
}

}  // namespace

bool HasTiffExtension(std::string_view path) { return HasExtension(path, "tif") || HasExtension(path, "tiff"); }

void SaveGeoPicture(const std::string& path, const Bitmap& bitmap, const Georeference& georeference,
                    const ValidityPlane& valid) {
  if (bitmap.Empty()) throw Error("Cannot save an empty picture to " + path);
  RequireValidityOfSize(valid, bitmap.Width(), bitmap.Height());
  if (HasTiffExtension(path)) return SaveGeoTiff(path, bitmap, georeference, valid);
  SavePicture(path, bitmap);
  WriteWorldFile(path, georeference);
}

}  // namespace sd::geo
