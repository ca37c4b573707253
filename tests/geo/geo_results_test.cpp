// Georeferenced results end to end: a GeoTIFF of a sample picture analyses
// to the very bytes of the picture, results keep the georeference, pixels
// without data stay out, and shadow polygons cover exactly the mask.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "analysis/jobs.h"
#include "geo/gdal_session.h"
#include "geo/geo_writer.h"
#include "geo/shadow_polygons.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "shadow/shadow_detect.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::TempDir;

const std::string kAerial = std::string(SD_DATA_DIR) + "/aerial_ee_20cm_blocks_1000x1000.jpg";
const std::string kSchool = std::string(SD_DATA_DIR) + "/aerial_ee_40cm_school_500x500.jpg";

// A one-band result read back as it is stored (band 1 as red, green and blue).
geo::GeoPicture ReadGray(const std::string& path) {
  geo::RasterOptions options;
  options.bands = std::array<int, 3>{1, 1, 1};
  return geo::ReadRaster(path, options, kMaxPixels);
}

std::int64_t CountShadow(const BytePlane& marks) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < marks.Size(); ++i) n += marks.Data()[i] == kCandidate || marks.Data()[i] == kReaccepted;
  return n;
}

TEST(GeoResults, GeoTiffOfASamplePictureGivesItsBytesAndKeepsTheGeoreference) {
  TempDir dir;
  const geo::Georeference grid = test::EstonianGrid();
  geo::SaveGeoPicture(dir / "aerial.tif", LoadPicture(kAerial), grid);
  const Analysis fromJpeg = AnalyseFile(kAerial, {});
  const Analysis fromTiff = AnalyseFile(dir / "aerial.tif", {});
  EXPECT_TRUE(fromTiff.ratio == fromJpeg.ratio);
  EXPECT_TRUE(fromTiff.detection.marks == fromJpeg.detection.marks);
  EXPECT_TRUE(fromTiff.detection.detection == fromJpeg.detection.detection);
  EXPECT_EQ(fromTiff.georeference, grid);

  Job job;
  job.input = dir / "aerial.tif";
  job.mask = dir / "mask.tif";
  job.polygons = dir / "shadows.gpkg";
  job.result = dir / "detection.png";
  RunJob(job);
  EXPECT_EQ(geo::GeoreferenceOfFile(dir / "mask.tif"), grid);
  const geo::GeoPicture mask = ReadGray(dir / "mask.tif");
  EXPECT_EQ(ToBgr24(mask.picture), ToBgr24(MaskPicture(fromJpeg.detection.marks)));
  EXPECT_EQ(LoadPicture(dir / "detection.png"), fromJpeg.detection.detection);
  EXPECT_EQ(geo::GeoreferenceOfFile(dir / "detection.png").transform, grid.transform);  // its world file

  // The polygons cover the mask's shadow pixels exactly, in square metres.
  geo::GdalErrors errors;
  GDALDatasetUniquePtr polygons(GDALDataset::Open((dir / "shadows.gpkg").c_str(), GDAL_OF_VECTOR));
  ASSERT_TRUE(polygons);
  OGRLayer* layer = polygons->GetLayer(0);
  std::int64_t pixels = 0;
  for (auto& feature : *layer) {
    pixels += feature->GetFieldAsInteger64("pixels");
    EXPECT_DOUBLE_EQ(feature->GetFieldAsDouble("area"), feature->GetFieldAsInteger64("pixels") * 0.16);
  }
  EXPECT_EQ(pixels, CountShadow(fromJpeg.detection.marks));
  EXPECT_GT(layer->GetFeatureCount(), 10);
}

TEST(GeoResults, CollarWithoutDataChangesAlmostNothingAndIsNeverShadow) {
  TempDir dir;
  const Bitmap picture = LoadPicture(kSchool);
  constexpr int kCollar = 100;
  const int width = picture.Width() + 2 * kCollar, height = picture.Height() + 2 * kCollar;
  Bitmap framed(width, height, PixelFormat::Bgr24);
  ValidityPlane valid(width, height);
  for (int y = 0; y < height; ++y) std::fill_n(framed.Row(y), framed.RowBytes(), 0);  // black, as no data usually is
  for (int y = 0; y < picture.Height(); ++y) {
    std::copy_n(picture.Row(y), picture.RowBytes(), framed.Row(y + kCollar) + 3 * kCollar);
    std::fill_n(valid.Row(y + kCollar) + kCollar, picture.Width(), 255);
  }
  geo::SaveGeoPicture(dir / "framed.tif", framed, test::EstonianGrid(), valid);

  const Analysis alone = AnalyseFile(kSchool, {});
  const Analysis inCollar = AnalyseFile(dir / "framed.tif", {});
  ASSERT_TRUE(inCollar.valid == valid);  // the mask travelled through the GeoTIFF
  std::int64_t same = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t mark = inCollar.detection.marks[y][x];
      const bool shadow = mark == kCandidate || mark == kReaccepted;
      if (!valid[y][x]) {
        ASSERT_FALSE(shadow) << x << "," << y;
        continue;
      }
      const std::uint8_t before = alone.detection.marks[y - kCollar][x - kCollar];
      same += shadow == (before == kCandidate || before == kReaccepted);
    }
  const double agreement = 100.0 * same / (picture.Width() * picture.Height());
  RecordProperty("mask agreement %", std::to_string(agreement));
  std::printf("mask agreement with the picture alone: %.3f %% of the valid pixels\n", agreement);
  EXPECT_GE(agreement, 99.5);

  // The GeoTIFF mask keeps the collar as no data, also by the nodata value
  // asked for.
  Job job;
  job.input = dir / "framed.tif";
  job.mask = dir / "mask.tif";
  job.maskNoData = 7;
  RunJob(job);
  EXPECT_TRUE(ReadGray(dir / "mask.tif").valid == valid);
  GDALDatasetUniquePtr mask(GDALDataset::Open((dir / "mask.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(mask);
  int hasNoData = FALSE;
  EXPECT_EQ(mask->GetRasterBand(1)->GetNoDataValue(&hasNoData), 7);
  EXPECT_TRUE(hasNoData);
}

// The stored values of band 1 of a one-band raster.
std::vector<std::uint8_t> StoredBytes(GDALDataset& raster) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(raster.GetRasterXSize()) * raster.GetRasterYSize());
  EXPECT_EQ(raster.GetRasterBand(1)->RasterIO(GF_Read, 0, 0, raster.GetRasterXSize(), raster.GetRasterYSize(),
                                              bytes.data(), raster.GetRasterXSize(), raster.GetRasterYSize(),
                                              GDT_Byte, 0, 0, nullptr),
            CE_None);
  return bytes;
}

// A GeoTIFF of codes holds its nodata value at the pixels without data and
// names it, beside the internal mask; the polygons traced from such a mask
// leave those pixels out. Pictures take every value and name none.
TEST(GeoResults, CodesWithoutDataHoldTheNodataValueBesideTheMask) {
  TempDir dir;
  BytePlane shadow(12, 10);
  ValidityPlane valid(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      valid[y][x] = x >= 4 ? 255 : 0;  // the left third has no data
      shadow[y][x] = valid[y][x] && y >= 5 ? 255 : 0;
    }
  const struct {
    geo::Overviews overviews;
    geo::CodesNoData noData;
    std::optional<int> stored;  // the nodata value read back
  } cases[] = {
      {geo::Overviews::kNearest, geo::kCodesNoData, 3},
      {geo::Overviews::kNearest, 200, 200},
      {geo::Overviews::kNearest, std::nullopt, std::nullopt},
      {geo::Overviews::kAveraged, geo::kCodesNoData, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nodata " << c.stored.value_or(-1));
    const std::string path = dir / "mask.tif";
    geo::SaveGeoPicture(path, GrayBitmapFromPlane(shadow), test::EstonianGrid(), valid, 0, c.overviews, c.noData);
    GDALDatasetUniquePtr read(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(read);
    GDALRasterBand* band = read->GetRasterBand(1);
    int hasNoData = FALSE;
    const double noData = band->GetNoDataValue(&hasNoData);
    EXPECT_EQ(hasNoData ? std::optional<int>(static_cast<int>(noData)) : std::nullopt, c.stored);
    EXPECT_EQ(band->GetMaskFlags(), GMF_PER_DATASET);  // the internal mask still
    const std::vector<std::uint8_t> stored = StoredBytes(*read);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(stored[y * 12 + x], valid[y][x] ? shadow[y][x] : c.stored.value_or(0)) << x << "," << y;
    const geo::PolygonCount polygons = geo::WriteShadowPolygonsOfFile(dir / "shadows.gpkg", path, {});
    EXPECT_EQ(polygons.pixels, 8 * 5);
    EXPECT_EQ(polygons.polygons, 1);
  }
  // Every pixel with data: no nodata value is named.
  geo::SaveGeoPicture(dir / "whole.tif", GrayBitmapFromPlane(shadow), {}, {}, 0, geo::Overviews::kNearest);
  GDALDatasetUniquePtr whole(GDALDataset::Open((dir / "whole.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(whole);
  int hasNoData = TRUE;
  whole->GetRasterBand(1)->GetNoDataValue(&hasNoData);
  EXPECT_FALSE(hasNoData);
}

// A GeoTIFF that cannot be written whole (here the file-size limit stands in
// for a full disk) leaves the old file and nothing else.
TEST(GeoResults, FailedGeoTiffWriteKeepsTheOldFile) {
  TempDir dir;
  const Bitmap noise = test::Noise(200, 200, 7);
  test::WriteFile(dir / "old.tif", {1, 2, 3});
  std::string error;
  test::WithFileSizeLimit(8192, [&] {
    error = test::ErrorOf([&] { geo::SaveGeoPicture(dir / "old.tif", noise, test::EstonianGrid()); });
  });
  EXPECT_EQ(error, "Cannot write file " + dir / "old.tif" + ": File too large");
  EXPECT_EQ(test::ReadFile(dir / "old.tif"), test::Bytes({1, 2, 3}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.tif"});
  EXPECT_EQ(test::ErrorOf([&] { geo::SaveGeoPicture(dir / "no/such/folder.tif", noise, {}); }),
            "Cannot create file " + dir / "no/such/folder.tif");
}

// A mask drawn as text ('#' shadow): a ring with a hole, two squares that
// touch only at a corner (one region, 8-connected), and a single pixel.
BytePlane DrawnMask() {
  const std::vector<std::string> rows = {
      "#####.......",  //
      "#...#..##...",  //
      "#####..##...",  //
      ".........##.",  //
      ".#.......##.",  //
  };
  BytePlane mask(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) mask[y][x] = rows[y][x] == '#' ? 255 : 0;
  return mask;
}

TEST(ShadowPolygons, EveryFormatHoldsTheRegionsWithTheirPixels) {
  TempDir dir;
  const BytePlane mask = DrawnMask();
  for (const char* name : {"p.gpkg", "p.geojson", "p.fgb", "p.shp"}) {
    SCOPED_TRACE(name);
    const geo::PolygonCount count = geo::WriteShadowPolygons(dir / name, mask, {});
    // The region of two squares that meet at a corner is written as the two
    // valid polygons it is made of.
    EXPECT_EQ(count.polygons, 4);
    EXPECT_EQ(count.pixels, 21);
    geo::GdalErrors errors;
    GDALDatasetUniquePtr read(GDALDataset::Open((dir / name).c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(read) << errors.Message("");
    OGRLayer* layer = read->GetLayer(0);
    std::multiset<std::int64_t> sizes;
    int holes = 0;
    for (auto& feature : *layer) {
      sizes.insert(feature->GetFieldAsInteger64("pixels"));
      holes += feature->GetGeometryRef()->toPolygon()->getNumInteriorRings();
      EXPECT_TRUE(feature->GetGeometryRef()->IsValid()) << feature->GetFieldAsInteger64("pixels") << " pixels";
      EXPECT_LT(feature->GetFieldIndex("area"), 0);  // no georeference: pixels alone
    }
    EXPECT_EQ(sizes, (std::multiset<std::int64_t>{12, 4, 4, 1}));
    EXPECT_EQ(holes, 1);
  }
  EXPECT_EQ(geo::WriteShadowPolygons(dir / "big.geojson", mask, {}, 2).polygons, 3);  // the region of 8 pixels counts
  EXPECT_EQ(test::ErrorOf([&] { geo::WriteShadowPolygons(dir / "p.txt", mask, {}); }),
            "Cannot write file " + dir / "p.txt" + ": polygons are written as .gpkg, .geojson, .fgb or .shp");
  // Nothing of the staging is left behind.
  for (const std::string& name : dir.Names()) EXPECT_NE(name[0], '.') << name;
}

// A mask's overviews hold its codes alone (the nearest pixel's), a
// picture's are averaged.
TEST(GeoResults, OverviewsOfCodesTakeTheNearestPixelOfPicturesTheMean) {
  TempDir dir;
  Bitmap stripes = Bitmap::Unfilled(1200, 1200, PixelFormat::Indexed8);
  for (int y = 0; y < stripes.Height(); ++y)
    for (int x = 0; x < stripes.Width(); ++x) stripes.Row(y)[x] = (x / 3) % 2 ? 255 : 0;
  const struct {
    geo::Overviews overviews;
    bool onlyCodes;
  } cases[] = {{geo::Overviews::kNearest, true}, {geo::Overviews::kAveraged, false}};
  for (const auto& c : cases) {
    const std::string path = dir / (c.onlyCodes ? "mask.tif" : "picture.tif");
    geo::SaveGeoPicture(path, stripes, test::EstonianGrid(), {}, 0, c.overviews);
    GDALDatasetUniquePtr read(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(read);
    GDALRasterBand* band = read->GetRasterBand(1);
    ASSERT_GT(band->GetOverviewCount(), 0);
    GDALRasterBand* overview = band->GetOverview(0);
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(overview->GetXSize()) * overview->GetYSize());
    ASSERT_EQ(overview->RasterIO(GF_Read, 0, 0, overview->GetXSize(), overview->GetYSize(), levels.data(),
                                 overview->GetXSize(), overview->GetYSize(), GDT_Byte, 0, 0, nullptr),
              CE_None);
    const bool codes = std::all_of(levels.begin(), levels.end(), [](std::uint8_t v) { return v == 0 || v == 255; });
    EXPECT_EQ(codes, c.onlyCodes) << path;
  }
}

// GeoJSON is WGS 84 longitude and latitude (RFC 7946); the other formats
// keep the picture's CRS. The pixels and areas are the same in all.
TEST(ShadowPolygons, GeoJsonIsWgs84TheOtherFormatsKeepTheCrs) {
  TempDir dir;
  const geo::Georeference grid = test::EstonianGrid();
  OGRSpatialReference estonian, wgs84;
  ASSERT_EQ(estonian.importFromWkt(grid.crs.c_str()), OGRERR_NONE);
  ASSERT_EQ(wgs84.importFromEPSG(4326), OGRERR_NONE);
  const struct {
    const char* name;
    const OGRSpatialReference* crs;
  } cases[] = {{"p.gpkg", &estonian}, {"p.fgb", &estonian}, {"p.shp", &estonian}, {"p.geojson", &wgs84}};
  const std::array<double, 6>& t = *grid.transform;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(geo::WriteShadowPolygons(dir / c.name, DrawnMask(), grid).pixels, 21);
    geo::GdalErrors errors;
    GDALDatasetUniquePtr read(GDALDataset::Open((dir / c.name).c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(read) << errors.Message("");
    OGRLayer* layer = read->GetLayer(0);
    ASSERT_NE(layer->GetSpatialRef(), nullptr);
    const char* const same[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", "CRITERION=EQUIVALENT", nullptr};
    EXPECT_TRUE(layer->GetSpatialRef()->IsSame(c.crs, same));
    double area = 0;
    for (auto& feature : *layer) area += feature->GetFieldAsDouble("area");
    EXPECT_DOUBLE_EQ(area, 21 * 0.16);
    // Where the picture lies: in the grid, or its longitude and latitude.
    OGREnvelope box;
    ASSERT_EQ(layer->GetExtent(&box), OGRERR_NONE);
    if (c.crs == &estonian) {
      EXPECT_DOUBLE_EQ(box.MinX, t[0]);
      EXPECT_DOUBLE_EQ(box.MaxY, t[3]);
    } else {
      EXPECT_GT(box.MinX, 21.0);  // Estonia: longitudes 21 to 29 east, latitudes 57 to 60 north
      EXPECT_LT(box.MaxX, 29.0);
      EXPECT_GT(box.MinY, 57.0);
      EXPECT_LT(box.MaxY, 60.0);
    }
  }
  // RFC 7946 names no CRS in the file: WGS 84 is the format's own.
  const test::Bytes json = test::ReadFile(dir / "p.geojson");
  EXPECT_EQ(std::string(json.begin(), json.end()).find("\"crs\""), std::string::npos);

  // A local grid lies nowhere on the earth: GeoJSON cannot be written, the
  // other formats can.
  geo::Georeference site = grid;
  site.crs = geo::CrsWkt("LOCAL_CS[\"site grid\",UNIT[\"metre\",1]]");
  ASSERT_NE(site.crs, "");
  EXPECT_EQ(test::ErrorOf([&] { geo::WriteShadowPolygons(dir / "site.geojson", DrawnMask(), site); }),
            "Cannot write file " + dir / "site.geojson" +
                ": the picture's CRS cannot be reprojected to WGS 84, as GeoJSON must be (.gpkg, .fgb and .shp keep "
                "the CRS)");
  EXPECT_FALSE(std::filesystem::exists(dir / "site.geojson"));
  EXPECT_EQ(geo::WriteShadowPolygons(dir / "site.gpkg", DrawnMask(), site).pixels, 21);
}

// Noise: regions that meet themselves at corners, holes that touch their
// outer ring, islands in holes. Every polygon is valid under the
// simple-features rules, and their pixels are the mask's.
TEST(ShadowPolygons, EveryPolygonIsValidWhateverTheRegionsShape) {
  TempDir dir;
  BytePlane mask(40, 30);
  std::uint32_t state = 12345;
  std::int64_t shadow = 0;
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) {
      state = state * 1664525 + 1013904223;
      mask[y][x] = (state >> 24) < 110 ? 255 : 0;
      shadow += mask[y][x] != 0;
    }
  const geo::PolygonCount count = geo::WriteShadowPolygons(dir / "noise.gpkg", mask, {});
  EXPECT_EQ(count.pixels, shadow);
  geo::GdalErrors errors;
  GDALDatasetUniquePtr read(GDALDataset::Open((dir / "noise.gpkg").c_str(), GDAL_OF_VECTOR));
  ASSERT_TRUE(read) << errors.Message("");
  std::int64_t pixels = 0, invalid = 0;
  for (auto& feature : *read->GetLayer(0)) {
    pixels += feature->GetFieldAsInteger64("pixels");
    invalid += !feature->GetGeometryRef()->IsValid();
  }
  EXPECT_EQ(pixels, shadow);
  EXPECT_EQ(invalid, 0);
}

}  // namespace
}  // namespace sd
