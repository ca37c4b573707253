#include "geo/gdal_functions.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "geo/gdal_session.h"
#include "picture/picture_file.h"

namespace sd::geo {
namespace {

namespace fs = std::filesystem;

// A folder beside the target that holds the files while they are written
// (a shapefile is several), moved into place at the end; removed with
// whatever is left in it.
class StagingFolder {
 public:
  explicit StagingFolder(const std::string& target) : target_(target) {
    const fs::path parent = fs::absolute(target).parent_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      const fs::path candidate = parent / ("." + fs::path(target).filename().string().substr(0, 200) + "." +
                                           std::to_string(random()) + ".tmp");
      std::error_code error;
      if (fs::create_directory(candidate, error)) folder_ = candidate;
    }
    if (folder_.empty()) throw Error("Cannot create file " + target);
  }
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  std::string File() const { return (folder_ / fs::path(target_).filename()).string(); }

  // Moves every file into the target's folder, the main file last, so that
  // a reader that finds it finds its side files too.
  void Commit() {
    const fs::path destination = fs::absolute(target_).parent_path();
    const fs::path main = fs::path(File());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (entry.path() == main) continue;
      fs::rename(entry.path(), destination / entry.path().filename(), error);
      if (error) break;
    }
    if (!error) fs::rename(main, fs::absolute(target_), error);
    if (error) throw Error("Cannot create file " + target_);
  }

 private:
  std::string target_;
  fs::path folder_;
};

// The mask as a GDAL raster lying where the picture lies.
GDALDatasetUniquePtr MaskRaster(const BytePlane& mask, const std::array<double, 6>& transform) {
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDatasetUniquePtr raster(memory->Create("", mask.Width(), mask.Height(), 1, GDT_Byte, nullptr));
  if (!raster) return nullptr;
  std::array<double, 6> t = transform;
  raster->SetGeoTransform(t.data());
  if (raster->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, mask.Width(), mask.Height(),
                                         const_cast<std::uint8_t*>(mask.Data()), mask.Width(), mask.Height(),
                                         GDT_Byte, 0, 0, nullptr) != CE_None)
    return nullptr;
  return raster;
}


constexpr const char* kNoWgs84 =
    "the picture's CRS cannot be reprojected to WGS 84, as GeoJSON must be (.gpkg, .fgb and .shp keep the CRS)";

// A traced region as polygons valid under the simple-features rules: its
// polygon, or the parts of its valid form where two of its pixels meet at a
// corner only (the ring then touches itself there, which those rules
// forbid and PostGIS, shapely and GEOS refuse).
std::vector<std::unique_ptr<OGRPolygon>> ValidPolygons(const OGRGeometry& traced) {
  std::vector<std::unique_ptr<OGRPolygon>> polygons;
  GdalErrors quiet;  // GEOS reports every point where a ring touches itself
  std::unique_ptr<OGRGeometry> valid(traced.IsValid() ? nullptr : traced.MakeValid());
  const OGRGeometry& shape = valid ? *valid : traced;
  if (wkbFlatten(shape.getGeometryType()) == wkbPolygon) {
    polygons.emplace_back(shape.clone()->toPolygon());
  } else if (OGR_GT_IsSubClassOf(wkbFlatten(shape.getGeometryType()), wkbGeometryCollection)) {
    for (const OGRGeometry* part : *shape.toGeometryCollection())
      if (wkbFlatten(part->getGeometryType()) == wkbPolygon) polygons.emplace_back(part->clone()->toPolygon());
  }
  return polygons;
}

// The mask to trace, and the file it reads from, if any, which must stay
// open while it is read (destroyed after it).
struct MaskDatasets {
  GDALDatasetUniquePtr file;
  GDALDatasetUniquePtr raster;
};

// The mask of a raster file lying where the picture lies: the file's band
// through a virtual raster with the picture's affine transform.
MaskDatasets MaskFileRaster(const std::string& maskPath, const std::array<double, 6>& transform) {
  MaskDatasets mask;
  mask.file.reset(GDALDataset::Open(maskPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  GDALDriver* vrt = GetGDALDriverManager()->GetDriverByName("VRT");
  if (!mask.file || !vrt) return mask;
  mask.raster.reset(vrt->CreateCopy("", mask.file.get(), FALSE, nullptr, nullptr, nullptr));
  if (!mask.raster) return mask;
  std::array<double, 6> t = transform;
  mask.raster->SetGeoTransform(t.data());
  return mask;
}


// The mask as a one-band raster with the given affine transform (null when
// it cannot be made).
using MaskSource = std::function<MaskDatasets(const std::array<double, 6>& transform)>;

PolygonCount WritePolygons(const std::string& path, const MaskSource& maskRaster, const Georeference& georeference,
                           std::int64_t minPixels) {
  const char* driverName = PolygonDriverFor(path);
  if (driverName == nullptr)
    throw Error("Cannot write file " + path + ": polygons are written as .gpkg, .geojson, .fgb or .shp");
  GdalErrors errors;
  const auto fail = [&](const char* fallback) -> void {
    throw Error("Cannot write file " + path + ": " + errors.Message(fallback));
  };

  const std::optional<std::array<double, 6>> affine = AffineOf(georeference);
  // Without a georeference the coordinates are pixel and line numbers.
  const std::array<double, 6> transform = affine.value_or(std::array<double, 6>{0, 1, 0, 0, 0, 1});
  const double pixelArea = std::fabs(transform[1] * transform[5] - transform[2] * transform[4]);
  const std::string& crsWkt = georeference.transform ? georeference.crs : georeference.controlPointCrs;
  OGRSpatialReference crs;
  const bool knownCrs = !crsWkt.empty() && crs.importFromWkt(crsWkt.c_str()) == OGRERR_NONE;
  if (knownCrs) crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // GeoJSON is WGS 84 longitude and latitude (RFC 7946): the polygons are
  // reprojected where the CRS is known. Without it they cannot be, and keep
  // their coordinates as the other formats do.
  const bool rfc7946 = knownCrs && std::string_view(driverName) == "GeoJSON";
  OGRSpatialReference wgs84;
  std::unique_ptr<OGRCoordinateTransformation> toWgs84;
  if (rfc7946) {
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    toWgs84.reset(OGRCreateCoordinateTransformation(&crs, &wgs84));
    if (!toWgs84) throw Error("Cannot write file " + path + ": " + kNoWgs84);
  }
  OGRSpatialReference* layerCrs = rfc7946 ? &wgs84 : knownCrs ? &crs : nullptr;

  // The regions traced into memory first, then written with their sizes.
  const MaskDatasets mask = maskRaster(transform);
  GDALDataset* raster = mask.raster.get();
  GDALDriver* memoryVector = GetGDALDriverManager()->GetDriverByName("Memory");
  GDALDatasetUniquePtr traced(memoryVector ? memoryVector->Create("", 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
  if (!raster) fail("the mask cannot be read");
  if (!traced) fail("no memory for the polygons");
  OGRLayer* regions = traced->CreateLayer("regions", nullptr, wkbPolygon, nullptr);
  OGRFieldDefn valueField("value", OFTInteger);
  regions->CreateField(&valueField);
  GDALRasterBand* band = raster->GetRasterBand(1);
  // A mask file's pixels without data hold its nodata value (kCodesNoData):
  // no shadow. -1: none (the regions' values are bytes).
  int hasNoData = FALSE;
  const double noDataValue = band->GetNoDataValue(&hasNoData);
  const int noData = hasNoData ? static_cast<int>(noDataValue) : -1;
  const char* const polygonize[] = {"8CONNECTED=8", nullptr};
  if (GDALPolygonize(band, band, regions, 0, const_cast<char**>(polygonize), nullptr, nullptr) != CE_None)
    fail("the regions cannot be traced");

  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
  if (driver == nullptr) fail("GDAL cannot write this format");
  StagingFolder staging(path);
  PolygonCount count;
  {
    GDALDatasetUniquePtr output(driver->Create(staging.File().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!output) fail("GDAL cannot create it");
    const char* const layerOptions[] = {rfc7946 ? "RFC7946=YES" : nullptr, nullptr};
    OGRLayer* layer =
        output->CreateLayer("shadows", layerCrs, wkbPolygon, const_cast<char**>(layerOptions));
    if (layer == nullptr) fail("GDAL cannot create its layer");
    OGRFieldDefn pixelsField("pixels", OFTInteger64);
    OGRFieldDefn areaField("area", OFTReal);
    if (layer->CreateField(&pixelsField) != OGRERR_NONE || (affine && layer->CreateField(&areaField) != OGRERR_NONE))
      fail("GDAL cannot create its fields");
    const bool transaction = output->StartTransaction(TRUE) == OGRERR_NONE;
    regions->ResetReading();
    for (std::unique_ptr<OGRFeature> region(regions->GetNextFeature()); region; region.reset(regions->GetNextFeature())) {
      const OGRGeometry* geometry = region->GetGeometryRef();
      if (!geometry || region->GetFieldAsInteger(0) == noData) continue;
      // --min-pixels weighs the region; its valid polygons are written each
      // with its own pixels.
      if (std::llround(geometry->toPolygon()->get_Area() / pixelArea) < minPixels) continue;
      for (const std::unique_ptr<OGRPolygon>& polygon : ValidPolygons(*geometry)) {
        const std::int64_t pixels = std::llround(polygon->get_Area() / pixelArea);
        std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        if (toWgs84 && polygon->transform(toWgs84.get()) != OGRERR_NONE)
          throw Error("Cannot write file " + path + ": " + kNoWgs84);
        feature->SetGeometry(polygon.get());
        feature->SetField("pixels", static_cast<GIntBig>(pixels));
        if (affine) feature->SetField("area", static_cast<double>(pixels) * pixelArea);
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE) fail("a polygon cannot be written");
        ++count.polygons;
        count.pixels += pixels;
      }
    }
    if (transaction && output->CommitTransaction() != OGRERR_NONE) fail("the polygons cannot be written");
    output.reset();  // closing writes the rest; a failure shows in `errors`
    if (errors.Failed()) fail("the polygons cannot be written");
  }
  staging.Commit();
  return count;
}

}  // namespace

namespace gdal {

PolygonCount WriteShadowPolygons(const std::string& path, const BytePlane& mask, const Georeference& georeference,
                                 std::int64_t minPixels) {
  const auto raster = [&](const std::array<double, 6>& transform) {
    return MaskDatasets{nullptr, MaskRaster(mask, transform)};
  };
  return WritePolygons(path, raster, georeference, minPixels);
}

PolygonCount WriteShadowPolygonsOfFile(const std::string& path, const std::string& maskPath,
                                       const Georeference& georeference, std::int64_t minPixels) {
  return WritePolygons(
      path, [&](const std::array<double, 6>& transform) { return MaskFileRaster(maskPath, transform); }, georeference,
      minPixels);
}

}  // namespace gdal
}  // namespace sd::geo
