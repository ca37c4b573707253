// GeoTIFF results written from tiles compressed as they are made: what GDAL
// reads of them is what its own COG driver gives for the same raster (the
// pixels, the mask, the georeference, the levels), GDAL's validator calls
// them Cloud-Optimized, and their overviews keep what the result holds.
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "geo/cog_assembler.h"
#include "geo/cog_piece.h"
#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"
#include "geo/row_sinks.h"
#include "tests/geo/cog_test_pictures.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::TempDir;

// Whether GDAL's validator (with its full check of every tile's leader and
// trailer) calls the file a Cloud-Optimized GeoTIFF.
bool ValidCog(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 /usr/lib/python3/dist-packages/osgeo_utils/samples/validate_cloud_optimized_geotiff.py "
      "--full-check=yes '" +
      path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The same raster as GDAL's COG driver writes it: the file the writer gave
// before it compressed its own tiles.
void WriteGdalCog(const std::string& path, const test::CogPicture& p) {
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDatasetUniquePtr raster(memory->Create("", p.shape.width, p.shape.height, p.shape.bands, GDT_Byte, nullptr));
  for (int b = 1; b <= p.shape.bands; ++b) {
    raster->GetRasterBand(b)->SetColorInterpretation(
        p.shape.bands == 3 ? static_cast<GDALColorInterp>(GCI_RedBand + b - 1) : GCI_GrayIndex);
    std::vector<std::uint8_t> band = test::BandOf(p, b);
    ASSERT_EQ(raster->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, p.shape.width, p.shape.height, band.data(),
                                                 p.shape.width, p.shape.height, GDT_Byte, 0, 0, nullptr),
              CE_None);
  }
  geo::ApplyGeoreference(*raster, p.georeference);
  if (p.shape.masked) {
    ASSERT_EQ(raster->CreateMaskBand(GMF_PER_DATASET), CE_None);
    std::vector<std::uint8_t> mask = test::MaskOf(p);
    ASSERT_EQ(
        raster->GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Write, 0, 0, p.shape.width, p.shape.height, mask.data(),
                                                          p.shape.width, p.shape.height, GDT_Byte, 0, 0, nullptr),
        CE_None);
  }
  if (p.shape.noData) raster->GetRasterBand(1)->SetNoDataValue(*p.shape.noData);
  const char* const options[] = {
      "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER",
      p.shape.overviews == geo::Overviews::kNearest ? "RESAMPLING=NEAREST" : "RESAMPLING=AVERAGE", nullptr};
  GDALDatasetUniquePtr copy(GetGDALDriverManager()->GetDriverByName("COG")->CreateCopy(
      path.c_str(), raster.get(), FALSE, const_cast<char**>(options), nullptr, nullptr));
  ASSERT_TRUE(copy);
}

std::vector<std::uint8_t> Read(GDALRasterBand* band) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(band->GetXSize()) * band->GetYSize());
  EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, band->GetXSize(), band->GetYSize(), bytes.data(), band->GetXSize(),
                           band->GetYSize(), GDT_Byte, 0, 0, nullptr),
            CE_None);
  return bytes;
}

// What a reader sees of both files alike: sizes, the number of levels,
// pixels, masks, nodata, georeference.
void ExpectSameRaster(GDALDataset& ours, GDALDataset& gdals) {
  ASSERT_EQ(ours.GetRasterCount(), gdals.GetRasterCount());
  EXPECT_EQ(geo::GeoreferenceOf(ours), geo::GeoreferenceOf(gdals));
  for (int b = 1; b <= ours.GetRasterCount(); ++b) {
    GDALRasterBand* mine = ours.GetRasterBand(b);
    GDALRasterBand* theirs = gdals.GetRasterBand(b);
    EXPECT_EQ(mine->GetColorInterpretation(), theirs->GetColorInterpretation());
    int hasMine = 0, hasTheirs = 0;
    const double noData = mine->GetNoDataValue(&hasMine);
    EXPECT_EQ(hasMine, hasTheirs = (theirs->GetNoDataValue(&hasTheirs), hasTheirs));
    if (hasMine) {
      EXPECT_EQ(noData, theirs->GetNoDataValue());
    }
    EXPECT_EQ(mine->GetMaskFlags(), theirs->GetMaskFlags());
    EXPECT_EQ(Read(mine), Read(theirs)) << "band " << b;
    EXPECT_EQ(Read(mine->GetMaskBand()), Read(theirs->GetMaskBand())) << "band " << b;
    // As many levels; each of ours is half the one below rounded up (GDAL's
    // down), so that every pixel has its place in each.
    EXPECT_EQ(mine->GetOverviewCount(), theirs->GetOverviewCount());
  }
}

// Each overview pixel against the four below it: of codes, one of their
// values; of pictures, their mean (GDAL's own within 1 where all have
// data); with data where any of them has.
void ExpectOverviewsKeepTheResult(GDALDataset& ours, const geo::CogShape& shape) {
  for (int b = 1; b <= ours.GetRasterCount(); ++b) {
    GDALRasterBand* below = ours.GetRasterBand(b);
    for (int o = 0; o < below->GetOverviewCount(); ++o) {
      GDALRasterBand* level = below->GetOverview(o);
      const std::vector<std::uint8_t> big = Read(below), small = Read(level);
      const std::vector<std::uint8_t> bigMask = Read(below->GetMaskBand()), smallMask = Read(level->GetMaskBand());
      const int w = below->GetXSize(), h = below->GetYSize();
      ASSERT_EQ(level->GetXSize(), (w + 1) / 2);
      ASSERT_EQ(level->GetYSize(), (h + 1) / 2);
      for (int y = 0; y < level->GetYSize(); ++y)
        for (int x = 0; x < level->GetXSize(); ++x) {
          std::vector<int> values, valued;
          for (int yy = 2 * y; yy < std::min(h, 2 * y + 2); ++yy)
            for (int xx = 2 * x; xx < std::min(w, 2 * x + 2); ++xx) {
              values.push_back(big[static_cast<std::size_t>(yy) * w + xx]);
              if (bigMask[static_cast<std::size_t>(yy) * w + xx]) valued.push_back(values.back());
            }
          const std::size_t at = static_cast<std::size_t>(y) * level->GetXSize() + x;
          ASSERT_EQ(smallMask[at], valued.empty() ? 0 : 255) << "level " << o + 1 << " at " << x << "," << y;
          const std::vector<int>& from = valued.empty() ? values : valued;
          if (shape.overviews == geo::Overviews::kNearest) {
            ASSERT_NE(std::find(from.begin(), from.end(), small[at]), from.end()) << x << "," << y;
          } else {
            int sum = 0;
            for (const int v : from) sum += v;
            ASSERT_EQ(small[at], (sum + static_cast<int>(from.size()) / 2) / static_cast<int>(from.size()));
          }
        }
      below = level;
    }
  }
}

TEST(CogRowsWriter, ReadsAsGdalsOwnCogAndIsValid) {
  const struct {
    int width, height, bands;
    bool masked;
    geo::Overviews overviews;
  } cases[] = {
      {1, 1, 1, true, geo::Overviews::kNearest},       {1, 1, 3, false, geo::Overviews::kAveraged},
      {37, 11, 3, true, geo::Overviews::kAveraged},    {513, 1, 1, false, geo::Overviews::kNearest},
      {512, 512, 1, true, geo::Overviews::kNearest},   {700, 530, 3, true, geo::Overviews::kAveraged},
      {1300, 1100, 1, true, geo::Overviews::kNearest}, {1300, 1100, 3, false, geo::Overviews::kAveraged},
      {2100, 40, 1, false, geo::Overviews::kAveraged}, {1030, 2100, 1, true, geo::Overviews::kAveraged},
  };
  const geo::Georeference georeferences[] = {test::EstonianGrid(), test::ControlPointsGrid(), {}};
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const geo::CogShape shape{
        c.width,
        c.height,
        c.bands,
        c.masked,
        c.overviews,
        c.masked && c.bands == 1 && c.overviews == geo::Overviews::kNearest ? geo::kCodesNoData : std::nullopt};
    const test::CogPicture picture = test::MakeCogPicture(shape, georeferences[n++ % 3]);
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bands << " bands"
                                    << (c.masked ? ", masked" : ""));
    const std::string ours = dir / "ours.tif", gdals = dir / "gdals.tif";
    test::WriteCogPicture(ours, picture, 97);
    WriteGdalCog(gdals, picture);
    EXPECT_TRUE(ValidCog(ours));
    geo::GdalErrors errors;
    GDALDatasetUniquePtr mine(GDALDataset::Open(ours.c_str(), GDAL_OF_RASTER));
    GDALDatasetUniquePtr theirs(GDALDataset::Open(gdals.c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(mine && theirs) << errors.Message("");
    ExpectSameRaster(*mine, *theirs);
    ExpectOverviewsKeepTheResult(*mine, shape);
    EXPECT_FALSE(errors.Failed()) << errors.Message("");
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"gdals.tif", "ours.tif"}));
}

// A mask's overviews hold its two codes alone where they have data, however
// the pixels without data fall among them.
TEST(CogRowsWriter, OverviewsOfAMaskHoldOnlyItsCodes) {
  TempDir dir;
  const geo::CogShape shape{1500, 1100, 1, true, geo::Overviews::kNearest, geo::kCodesNoData};
  const test::CogPicture picture = test::MakeCogPicture(shape, test::EstonianGrid());
  test::WriteCogPicture(dir / "mask.tif", picture, 512);
  GDALDatasetUniquePtr read(GDALDataset::Open((dir / "mask.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(read);
  GDALRasterBand* band = read->GetRasterBand(1);
  ASSERT_EQ(band->GetOverviewCount(), 2);
  for (int o = 0; o < band->GetOverviewCount(); ++o) {
    const std::vector<std::uint8_t> values = Read(band->GetOverview(o));
    const std::vector<std::uint8_t> mask = Read(band->GetOverview(o)->GetMaskBand());
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_TRUE(mask[i] ? values[i] == 0 || values[i] == 255 : values[i] == *geo::kCodesNoData) << o << ":" << i;
  }
}

// The compressed tiles fit on the disk, the file made of them does not:
// the old file stays, and neither the new one nor the staging is left.
TEST(CogRowsWriter, AFileThatCannotBeAssembledLeavesTheOldOne) {
  TempDir dir;
  const geo::CogShape shape{900, 700, 3, true, geo::Overviews::kAveraged, std::nullopt};
  const test::CogPicture picture = test::MakeCogPicture(shape, test::EstonianGrid());
  test::WriteCogPicture(dir / "result.tif", picture, 64);
  const std::uint64_t size = std::filesystem::file_size(dir / "result.tif");
  const test::Bytes old = test::ReadFile(dir / "result.tif");
  std::string error;
  // The staging file holds the tiles without the header.
  test::WithFileSizeLimit(size - 1, [&] {
    error = test::ErrorOf([&] { test::WriteCogPicture(dir / "result.tif", picture, 64); });
  });
  EXPECT_EQ(error, "Cannot write file " + dir / "result.tif" + ": File too large");
  EXPECT_TRUE(test::ReadFile(dir / "result.tif") == old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"result.tif"});
}

// A file past 4 GB is BigTIFF, of 64-bit offsets: here one made so at a
// small size reads as the classic file of the same tiles.
TEST(CogRowsWriter, BigTiffReadsAsTheClassicFile) {
  TempDir dir;
  const geo::CogShape shape{1300, 1100, 3, true, geo::Overviews::kAveraged, std::nullopt};
  const test::CogPicture picture = test::MakeCogPicture(shape, test::EstonianGrid());
  geo::CogPiece piece(dir / "piece", shape, 0, shape.height, 1);
  piece.WriteRows(shape.height, picture.rows.data(), picture.valid.data());
  const geo::CogPieceDescription description = piece.Finish();
  geo::CogAssembler(dir / "classic.tif", picture.georeference, 1).Write({dir / "piece"}, {description});
  geo::CogAssembler(dir / "big.tif", picture.georeference, 1, 0).Write({dir / "piece"}, {description});
  EXPECT_EQ(test::ReadFile(dir / "classic.tif")[2], 42);
  EXPECT_EQ(test::ReadFile(dir / "big.tif")[2], 43);
  EXPECT_TRUE(ValidCog(dir / "big.tif"));
  GDALDatasetUniquePtr big(GDALDataset::Open((dir / "big.tif").c_str(), GDAL_OF_RASTER));
  GDALDatasetUniquePtr classic(GDALDataset::Open((dir / "classic.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(big && classic);
  ExpectSameRaster(*big, *classic);
  for (int o = 0; o < 2; ++o)
    EXPECT_EQ(Read(big->GetRasterBand(2)->GetOverview(o)), Read(classic->GetRasterBand(2)->GetOverview(o)));
}

}  // namespace
}  // namespace sd
