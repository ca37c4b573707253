// Rasters read a band of rows at a time: every layout, band choice, scaling
// and kind of missing data gives LoadGeoPicture's pixels, validity and
// georeference; bad files give its errors; its size limit does not apply.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "geo/geo_picture.h"
#include "geo/row_sources.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/row_reading.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::RasterFixture;
using test::TempDir;

// Streams the file and compares it with the whole picture, as read with the
// same options.
void ExpectStreamedAsLoaded(const std::string& path, const geo::RasterOptions& options = {}) {
  SCOPED_TRACE(path);
  const geo::GeoPicture whole = geo::LoadGeoPicture(path, options);
  const geo::OpenedRows opened = geo::OpenRowSource(path, options);
  // Pixels alone would not catch a lost position, so the georeference is compared as well. The
  // check fixes no rule of its own for scaling or validity: it only demands that both ways of
  // reading agree.
  EXPECT_EQ(opened.georeference, whole.georeference);
  test::ExpectRowsOf(*opened.rows, whole.picture, whole.valid);
}

// Only the size and the three bands are set here. Sample type, nodata value, colours and creation
// options keep the fixture's defaults until a test changes them.
RasterFixture Colour(int width, int height) {
  RasterFixture raster;
  raster.width = width;
  raster.height = height;
  raster.bands = test::BandsOf(test::Pattern(width, height, PixelFormat::Bgr24));
  return raster;
}

TEST(RasterRows, EveryLayoutAndKindOfSampleGivesTheWholePicture) {
  TempDir dir;
  // In the 17 x 12 rasters below this marks 5 x 9 = 45 pixels, so some rows mix missing and
  // present pixels and the last three rows have none missing.
  const auto inCorner = [](int x, int y) { return x < 5 && y < 9; };

  RasterFixture plain = Colour(23, 19);
  plain.georeference = test::EstonianGrid();
  test::WriteRaster(dir / "plain.tif", plain);
  RasterFixture tiled = Colour(64, 40);
  // Blocks of 16 rows do not divide the height: 40 rows make two full rows of blocks and one with
  // only 8 rows of picture. INTERLEAVE=BAND stores each band in blocks of its own.
  tiled.creationOptions = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE", "INTERLEAVE=BAND"};
  test::WriteRaster(dir / "tiled.tif", tiled);
  test::WriteRowMosaic(dir / "mosaic.vrt", {dir / "tiled.tif", dir / "tiled.tif", dir / "tiled.tif"}, 64, 40);

  RasterFixture palette = Colour(17, 12);
  palette.bands.resize(1);
  palette.colourTable = true;
  test::WriteRaster(dir / "palette.tif", palette);

  RasterFixture nodata = Colour(17, 12);
  // Only the second band is given the nodata value on purpose, so the case shows whether both
  // readers treat a pixel missing from a single band alike. Outside the corner this band is 80,
  // which never equals the nodata value.
  nodata.bands[1] = [&](int x, int y) { return inCorner(x, y) ? 0 : 80; };
  nodata.nodata = 0;
  test::WriteRaster(dir / "nodata.tif", nodata);

  RasterFixture alpha = Colour(17, 12);
  alpha.bands.push_back([&](int x, int y) { return inCorner(x, y) ? 0 : 255; });
  // With a fourth band added, the colour list has to name four bands, the last one as alpha.
  alpha.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
  test::WriteRaster(dir / "alpha.tif", alpha);

  RasterFixture sixteen = Colour(30, 20);
  sixteen.type = GDT_UInt16;
  sixteen.bands = test::BandsOf(test::Pattern(30, 20, PixelFormat::Bgr24), 97);
  test::WriteRaster(dir / "sixteen.tif", sixteen);

  RasterFixture floats = Colour(17, 12);
  floats.type = GDT_Float32;
  // Missing samples are NaN here, with no nodata value set. The others are fractional and partly
  // negative, from -11 at (0, 11) to 4 at (16, 0).
  floats.bands[2] = [&](int x, int y) { return inCorner(x, y) ? std::nan("") : x * 0.25 - y; };
  test::WriteRaster(dir / "floats.tif", floats);

  for (const char* name : {"plain.tif", "tiled.tif", "mosaic.vrt", "palette.tif", "nodata.tif", "alpha.tif",
                           "sixteen.tif", "floats.tif"})
    ExpectStreamedAsLoaded(dir / name);

  // Large enough that a band of rows is read in several chunks of samples,
  // with missing data on both sides of their borders.
  RasterFixture wide;
  wide.width = 1000;
  wide.height = 600;
  wide.type = GDT_Float32;
  const auto missing = [](int x, int y) { return (x + 3 * y) % 997 == 0; };
  // The two bands miss different pixels, because the second swaps the arguments: in row 1 the
  // first band lacks x = 994 (994 + 3 = 997), the second x = 332 (1 + 996 = 997). Real values of
  // the first band are never negative, so they cannot be mistaken for -1. The second does reach
  // -1, for example at (0, 4), and so meets the nodata value as well as NaN.
  wide.bands = {[&](int x, int y) { return missing(x, y) ? -1 : x * 0.5 + y; },
                [&](int x, int y) { return missing(y, x) ? std::nan("") : x - y * 0.25; },
                [](int x, int y) { return (x * y) % 251; }};
  wide.nodata = -1;
  wide.creationOptions = {"COMPRESS=DEFLATE"};
  test::WriteRaster(dir / "wide.tif", wide);
  ExpectStreamedAsLoaded(dir / "wide.tif");

  geo::RasterOptions scaled;
  scaled.scale = geo::SampleRange{500, 20000};
  ExpectStreamedAsLoaded(dir / "sixteen.tif", scaled);
  geo::RasterOptions bands;
  // Bands count from 1, so this takes the alpha band as a colour and uses band 1 twice.
  bands.bands = std::array<int, 3>{4, 1, 1};
  ExpectStreamedAsLoaded(dir / "alpha.tif", bands);

  // A JPEG with a world file: the project's decode and the world file's
  // georeference.
  SavePicture(dir / "tile.jpg", test::Pattern(16, 9, PixelFormat::Bgr24));
  geo::WriteWorldFile(dir / "tile.jpg", test::EstonianGrid());
  ExpectStreamedAsLoaded(dir / "tile.jpg");
  // The comparison above would also pass if both readers had missed the world file, so the
  // georeference is checked to be there.
  EXPECT_FALSE(geo::OpenRowSource(dir / "tile.jpg").georeference.Empty());
}

// Rows read at any place from several threads at once, each through a
// dataset of its own, are the rows read in order: the automatic range of
// wider samples found once for every dataset, the validity and the near
// infrared with them.
TEST(RasterRows, RowsReadAtAnyPlaceFromSeveralThreadsAreThoseReadInOrder) {
  TempDir dir;
  RasterFixture bytes = Colour(61, 53);
  bytes.creationOptions = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
  bytes.bands[2] = [](int x, int y) { return (x + y) % 7 == 0 ? 0 : 90 + x; };
  bytes.nodata = 0;
  test::WriteRaster(dir / "bytes.tif", bytes);
  RasterFixture wide = Colour(61, 53);
  wide.type = GDT_UInt16;
  // The old function is captured by value because its place in the list is being overwritten; a
  // reference would make the new function call itself without end. A byte sample gives at most 255
  // * 97 + 60 * 52 = 27855, which fits 16 bits.
  for (auto& band : wide.bands) band = [band](int x, int y) { return band(x, y) * 97 + x * y; };
  test::WriteRaster(dir / "wide.tif", wide);
  RasterFixture nir = Colour(61, 53);
  nir.bands.push_back([](int x, int y) { return (x * 3 + y * 5) % 256; });
  test::WriteRaster(dir / "nir.tif", nir);
  geo::RasterOptions withNir;
  withNir.nearInfrared = true;
  withNir.nirBand = 4;
  const struct {
    const char* name;
    geo::RasterOptions options;
  } cases[] = {{"bytes.tif", {}}, {"wide.tif", {}}, {"nir.tif", withNir}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    geo::RasterOptions options = c.options;
    // One reader fewer than the four threads below, so more calls can be under way than there are
    // readers.
    options.readers = 3;
    const geo::OpenedRows opened = geo::OpenRowSource(dir / c.name, options);
    RowSource& rows = *opened.rows;
    ASSERT_TRUE(rows.ReadsAnyRows());
    const int width = rows.Width(), height = rows.Height();
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> bgr(3 * pixels), valid(pixels), infrared(pixels);
    rows.Restart();
    rows.ReadRows(height, bgr.data(), valid.data());
    // Without near infrared both infrared buffers stay zero, and their comparison at the end holds
    // trivially.
    if (rows.HasNearInfrared()) rows.ReadNearInfrared(height, infrared.data());

    std::vector<std::uint8_t> bgrAt(3 * pixels), validAt(pixels), infraredAt(pixels);
    constexpr int kRows = 7;  // bands of rows across the blocks, taken in turn by the threads
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // Each increment hands out one band of rows to one thread. With 53 rows the bands start at
        // 0, 7 and so on to 49, the last has 4 rows, and a start of 56 or more ends the loop. The
        // threads write to separate parts of the buffers, so these need no lock.
        for (int first = kRows * next++; first < height; first = kRows * next++) {
          const int count = std::min(kRows, height - first);
          const std::size_t at = static_cast<std::size_t>(first) * width;
          rows.ReadRowsAt(first, count, bgrAt.data() + 3 * at, validAt.data() + at,
                          rows.HasNearInfrared() ? infraredAt.data() + at : nullptr);
        }
      });
    }
    // All threads must have ended before the buffers are compared, and before the locals they hold
    // by reference go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bgrAt, bgr);
    EXPECT_EQ(validAt, valid);
    EXPECT_EQ(infraredAt, infrared);
  }
}

TEST(RasterRows, BadFilesGiveTheWholePicturesErrors) {
  TempDir dir;
  RasterFixture twoBands = Colour(8, 8);
  twoBands.bands.resize(2);
  test::WriteRaster(dir / "two.tif", twoBands);
  RasterFixture good = Colour(64, 64);
  good.creationOptions = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"};
  test::WriteRaster(dir / "good.tif", good);
  const test::Bytes bytes = test::ReadFile(dir / "good.tif");
  test::WriteFile(dir / "truncated.tif", test::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
  test::WriteRowMosaic(dir / "missing.vrt", {dir / "good.tif", dir / "absent.tif"}, 64, 64);
  test::WriteRowMosaic(dir / "corrupt.vrt", {dir / "good.tif", dir / "truncated.tif", dir / "good.tif"}, 64, 64);
  test::WriteFile(dir / "empty.tif", {});
  test::WriteFile(dir / "cut.jpg", test::Bytes{0xFF, 0xD8, 0xFF, 0xE0});
  geo::RasterOptions band5;
  // The file has three bands, so band 5 does not exist.
  band5.bands = std::array<int, 3>{1, 2, 5};

  const struct {
    const char* name;
    geo::RasterOptions options;
  } cases[] = {{"two.tif", {}},     {"nothing.tif", {}}, {"truncated.tif", {}}, {"missing.vrt", {}},
               {"corrupt.vrt", {}}, {"empty.tif", {}},   {"cut.jpg", {}},       {"good.tif", band5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = test::ErrorOf([&] { geo::LoadGeoPicture(dir / c.name, c.options); });
    // Without this, a file that both readers accept would pass as two equal empty messages.
    EXPECT_FALSE(expected.empty());
    // Opening happens inside the callback, so an error thrown there is compared just like one from
    // reading rows.
    EXPECT_EQ(test::StreamingError([&] { return geo::OpenRowSource(dir / c.name, c.options).rows; }), expected);
  }
}

TEST(RasterRows, HaveNoPixelLimit) {
  TempDir dir;
  // The bands name no sources, so a few hundred bytes describe a picture that would take 30 GB as
  // three bytes a pixel.
  const std::string huge =
      "<VRTDataset rasterXSize=\"100000\" rasterYSize=\"100000\">"
      "<VRTRasterBand dataType=\"Byte\" band=\"1\"/><VRTRasterBand dataType=\"Byte\" band=\"2\"/>"
      "<VRTRasterBand dataType=\"Byte\" band=\"3\"/></VRTDataset>";
  test::WriteFile(dir / "huge.vrt", test::Bytes(huge.begin(), huge.end()));
  const geo::OpenedRows opened = geo::OpenRowSource(dir / "huge.vrt");
  EXPECT_EQ(opened.rows->Width(), 100000);
  EXPECT_EQ(opened.rows->Height(), 100000);
  // Room for two rows, filled with ones: GDAL gives zeros for bands without sources, so the zeros
  // expected below can only come from ReadRows having written every byte.
  std::vector<std::uint8_t> bgr(100000 * 3 * 2, 1);
  opened.rows->ReadRows(2, bgr.data(), nullptr);
  EXPECT_EQ(bgr, std::vector<std::uint8_t>(bgr.size(), 0));
}

}  // namespace
}  // namespace sd
