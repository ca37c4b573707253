/*
 * Chooses by the file name's extension how a result is written row by row. A TIFF name goes to the
 * GeoTIFF writer, which takes the georeference itself; any other name goes to a picture sink,
 * wrapped so that committing the picture also writes its world file.
 */
#include "geo/row_sinks.h"

#include <utility>

#include "core/error.h"
#include "geo/gdal_library.h"
#include "geo/geo_writer.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"

namespace sd::geo {
namespace {

// A picture file whose world file follows it on Commit.
class WorldFiledSink final : public RowSink {
 public:
  WorldFiledSink(std::unique_ptr<RowSink> picture, std::string path, Georeference georeference)
      : picture_(std::move(picture)), path_(std::move(path)), georeference_(std::move(georeference)) {}

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid) override {
    picture_->WriteRows(count, pixels, valid);
  }
  void Commit() override {
    // The picture comes first: if its commit throws, no world file is written.
    picture_->Commit();
    WriteWorldFile(path_, georeference_);
  }

 private:
  std::unique_ptr<RowSink> picture_;
  std::string path_;
  Georeference georeference_;
};

}  // namespace

std::unique_ptr<RowSink> CreateRowSink(const std::string& path, int width, int height, PixelFormat format,
                                       const Georeference& georeference, bool keepsValidity,
                                       const LogicalPalette& palette, int threads, Overviews overviews,
                                       CodesNoData noData) {
  if (width < 1 || height < 1) throw Error("Cannot save an empty picture to " + path);
  if (HasTiffExtension(path))
    return Gdal().createGeoTiffRowsWriter(path, width, height, format, georeference, keepsValidity, overviews,
                                                 noData);
  // keepsValidity, overviews and noData play no part here, just as the palette and thread count
  // are not passed to the GeoTIFF writer.
  return std::make_unique<WorldFiledSink>(CreatePictureRowSink(path, width, height, format, palette, threads), path,
                                          georeference);
}

}  // namespace sd::geo
