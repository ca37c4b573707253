// GeoTIFFs with a damaged tile: GDAL gives the tile decoded as far as it
// went, saying so by an error or, for a JPEG tile, often only by libjpeg's
// warning. Either way the picture is refused whole, by rows, and by rows
// again after a restart (GDAL's cache then holds the damaged tile).
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "geo/gdal_session.h"
#include "geo/geo_picture.h"
#include "geo/row_sources.h"
#include "picture/picture_file.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/row_reading.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::Bytes;
using test::RasterFixture;
using test::TempDir;

const std::string kSample = std::string(SD_DATA_DIR) + "/aerial_ee_40cm_school_500x500.jpg";

// The sample in tiles of 128 x 128, compressed as `compression`.
void WriteTiled(const std::string& path, const std::string& compression) {
  const Bitmap picture = LoadPicture(kSample);
  RasterFixture raster;
  raster.width = picture.Width();
  raster.height = picture.Height();
  raster.bands = test::BandsOf(picture);
  raster.creationOptions = {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128", "COMPRESS=" + compression};
  test::WriteRaster(path, raster);
}

struct Tile {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Where the file stores tile (x, y), as GDAL reads its TileOffsets and
// TileByteCounts.
Tile TileAt(const std::string& path, int x, int y) {
  geo::GdalErrors errors;
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  EXPECT_TRUE(dataset) << path;
  if (!dataset) return {};
  GDALRasterBand* band = dataset->GetRasterBand(1);
  const std::string block = std::to_string(x) + "_" + std::to_string(y);
  const char* offset = band->GetMetadataItem(("BLOCK_OFFSET_" + block).c_str(), "TIFF");
  const char* size = band->GetMetadataItem(("BLOCK_SIZE_" + block).c_str(), "TIFF");
  EXPECT_TRUE(offset && size) << block;
  return offset && size ? Tile{std::stoul(offset), std::stoul(size)} : Tile{};
}

TEST(DamagedTiles, AreRefusedWholeAndByRowsAndAgainAfterARestart) {
  TempDir dir;
  WriteTiled(dir / "jpeg.tif", "JPEG");
  WriteTiled(dir / "deflate.tif", "DEFLATE");
  const Bytes jpeg = test::ReadFile(dir / "jpeg.tif");
  const Bytes deflate = test::ReadFile(dir / "deflate.tif");
  const Tile jpegTile = TileAt(dir / "jpeg.tif", 1, 1);
  const Tile deflateTile = TileAt(dir / "deflate.tif", 1, 1);
  ASSERT_GT(jpegTile.size, 100u);
  ASSERT_GT(deflateTile.size, 100u);

  Bytes marker = jpeg;  // a restart marker where the tile declares no restarts: libjpeg only warns
  marker[jpegTile.offset + jpegTile.size / 2] = 0xFF;
  marker[jpegTile.offset + jpegTile.size / 2 + 1] = 0xD3;
  test::WriteFile(dir / "marker.tif", marker);
  Bytes flipped = deflate;
  for (std::size_t i = 0; i < 4; ++i) flipped[deflateTile.offset + deflateTile.size / 2 + i] ^= 0x5A;
  test::WriteFile(dir / "flipped.tif", flipped);
  test::WriteFile(dir / "cut.tif", Bytes(jpeg.begin(), jpeg.begin() + jpegTile.offset + jpegTile.size / 2));

  const struct {
    const char* name;
    std::string reason;  // in GDAL's words, as far as the test relies on them
  } files[] = {
      {"marker.tif", "Corrupt JPEG data"},
      {"flipped.tif", "X offset 1, Y offset 1"},
      {"cut.tif", "X offset 1, Y offset 1"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string message = test::ErrorOf([&] { geo::LoadGeoPicture(dir / file.name); });
    EXPECT_EQ(message.rfind("Cannot read file " + dir / file.name + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(file.reason), std::string::npos) << message;
    const geo::OpenedRows opened = geo::OpenRowSource(dir / file.name);
    EXPECT_EQ(test::ReadingError(*opened.rows), message);
    opened.rows->Restart();
    EXPECT_EQ(test::ReadingError(*opened.rows), message);
  }
  // The intact files read as before.
  for (const char* name : {"jpeg.tif", "deflate.tif"}) EXPECT_EQ(geo::LoadGeoPicture(dir / name).picture.Width(), 500);
}

// A JPEG that GDAL reads (from its memory files; the project's own reader
// takes a JPEG file on disk) with a stray byte before a table of its
// header: libjpeg warns of it as the file is opened, which lets it pass,
// and again whenever GDAL starts the decoding over, for rows above those it
// read last. Those rows read as the whole picture does.
TEST(DamagedTiles, AHeaderWarnedOfAtTheOpeningReadsInAnyOrder) {
  TempDir dir;
  Bitmap picture(8, 40, PixelFormat::Bgr24);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < 3 * picture.Width(); ++x) picture.Row(y)[x] = static_cast<std::uint8_t>(6 * y + 17 * x);
  SavePicture(dir / "clean.jpg", picture);
  Bytes jpeg = test::ReadFile(dir / "clean.jpg");
  const std::uint8_t table[] = {0xFF, 0xDB};
  const auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(table), std::end(table));
  ASSERT_NE(at, jpeg.end());
  jpeg.insert(at, 0x00);
  const std::string path = "/vsimem/stray_byte.jpg";
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), jpeg.data(), jpeg.size(), FALSE));

  const geo::GeoPicture whole = geo::LoadGeoPicture(path);
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(whole.picture.Width());
  const geo::OpenedRows opened = geo::OpenRowSource(path);
  Bytes rows(10 * rowBytes);
  opened.rows->SkipRows(30);
  opened.rows->ReadRows(10, rows.data(), nullptr);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.picture.Row(30)));
  opened.rows->Restart();
  opened.rows->ReadRows(10, rows.data(), nullptr);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.picture.Row(0)));
  VSIUnlink(path.c_str());
}

}  // namespace
}  // namespace sd
