/*
 * Builds the inputs of the raster tests through GDAL, or as plain XML for the mosaic. Band
 * functions, such as those made from a picture, are sampled pixel by pixel into a new dataset,
 * which then takes its georeference; a mask can be added to the finished file afterwards. The
 * writers check with ASSERT macros, which end only the writer itself, so a calling test runs on
 * after a failure unless it looks for one.
 */
#include "tests/geo/raster_fixtures.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"

namespace sd::test {

void WriteRaster(const std::string& path, const RasterFixture& raster) {
  geo::GdalErrors errors;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(raster.driver.c_str());
  ASSERT_NE(driver, nullptr) << raster.driver;
  std::vector<const char*> options;
  for (const std::string& option : raster.creationOptions) options.push_back(option.c_str());
  // GDAL reads the options up to a null pointer. The entries borrow the strings of `raster`, which
  // outlives the call.
  options.push_back(nullptr);
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), raster.width, raster.height,
                                              static_cast<int>(raster.bands.size()), raster.type,
                                              const_cast<char**>(options.data())));
  ASSERT_TRUE(dataset) << errors.Message("cannot create " + path);
  for (int b = 0; b < static_cast<int>(raster.bands.size()); ++b) {
    GDALRasterBand* band = dataset->GetRasterBand(b + 1);
    std::vector<double> samples(static_cast<std::size_t>(raster.width) * raster.height);
    for (int y = 0; y < raster.height; ++y)
      for (int x = 0; x < raster.width; ++x) samples[static_cast<std::size_t>(y) * raster.width + x] = raster.bands[b](x, y);
    // Samples go in as doubles and GDAL converts them to the raster's type, rounding and clamping
    // for integers: 300 in a byte band is stored as 255.
    ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, raster.width, raster.height, samples.data(), raster.width, raster.height,
                             GDT_Float64, 0, 0, nullptr),
              CE_None);
    if (raster.nodata) band->SetNoDataValue(*raster.nodata);
    // A list shorter than the bands leaves the remaining ones at their default.
    if (b < static_cast<int>(raster.colours.size())) band->SetColorInterpretation(raster.colours[b]);
    if (b < static_cast<int>(raster.descriptions.size())) band->SetDescription(raster.descriptions[b].c_str());
  }
  if (raster.colourTable) {
    GDALColorTable table;
    for (short i = 0; i < 256; ++i) {
      // Entry 101 becomes (101, 154, 50): the half is an integer division.
      const GDALColorEntry entry{i, static_cast<short>(255 - i), static_cast<short>(i / 2), 255};
      table.SetColorEntry(i, &entry);
    }
    dataset->GetRasterBand(1)->SetColorTable(&table);
  }
  // The dataset closes on return, and only then is the file sure to be complete on disk.
  geo::ApplyGeoreference(*dataset, raster.georeference);
}

void WriteGdalMask(const std::string& picture, const ValidityPlane& valid) {
  geo::GdalErrors errors;
  GDALDatasetUniquePtr read(GDALDataset::Open(picture.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(read) << errors.Message("");
  // One mask serves all bands, so writing it through band 1 is enough.
  ASSERT_EQ(read->CreateMaskBand(GMF_PER_DATASET), CE_None) << errors.Message("");
  // RasterIO takes a non-const buffer even for writing, hence the copy.
  std::vector<std::uint8_t> bytes(valid.Data(), valid.Data() + valid.Size());
  ASSERT_EQ(read->GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Write, 0, 0, valid.Width(), valid.Height(),
                                                             bytes.data(), valid.Width(), valid.Height(), GDT_Byte, 0,
                                                             0, nullptr),
            CE_None);
}

geo::Georeference EstonianGrid() {
  geo::Georeference georeference;
  // North-up: the corner of pixel (10, 5) lies at 540000 + 4 = 540004 east and 6590000 - 2 =
  // 6589998 north.
  georeference.transform = std::array<double, 6>{540000, 0.4, 0, 6590000, 0, -0.4};
  georeference.crs = geo::CrsWkt("EPSG:3301");
  return georeference;
}

std::vector<std::function<double(int, int)>> BandsOf(const Bitmap& picture, double factor) {
  std::vector<std::function<double(int, int)>> bands;
  const auto copy = std::make_shared<const Bitmap>(picture);  // the functions may outlive `picture`
  // Pixels are stored blue first, so red is byte 2: at x = 4 it is read from byte 14 of the row.
  for (int channel : {2, 1, 0})
    bands.push_back([copy, channel, factor](int x, int y) { return copy->Row(y)[3 * x + channel] * factor; });
  return bands;
}

void WriteRowMosaic(const std::string& path, const std::vector<std::string>& tiles, int tileWidth, int height) {
  std::ofstream vrt(path);
  const int width = tileWidth * static_cast<int>(tiles.size());
  vrt << "<VRTDataset rasterXSize=\"" << width << "\" rasterYSize=\"" << height << "\">\n";
  for (int band = 1; band <= 3; ++band) {
    vrt << "  <VRTRasterBand dataType=\"Byte\" band=\"" << band << "\">\n";
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      // Tile t starts at column t * tileWidth: with tiles 100 wide, the third covers columns 200
      // to 299.
      vrt << "    <SimpleSource><SourceFilename relativeToVRT=\"0\">" << tiles[t] << "</SourceFilename>"
          << "<SourceBand>" << band << "</SourceBand>"
          << "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" << tileWidth << "\" ySize=\"" << height << "\"/>"
          << "<DstRect xOff=\"" << t * tileWidth << "\" yOff=\"0\" xSize=\"" << tileWidth << "\" ySize=\"" << height
          << "\"/></SimpleSource>\n";
    }
    vrt << "  </VRTRasterBand>\n";
  }
  vrt << "</VRTDataset>\n";
}

}  // namespace sd::test
