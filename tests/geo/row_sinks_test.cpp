// Results written a band of rows at a time: whatever the bands, the files of
// SaveGeoPicture (the picture, its mask, its world file); nothing left
// behind without Commit or after a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
#include "geo/row_sinks.h"
#include "picture/pixel_rows.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::TempDir;

// No data in a diagonal pattern; valid pixels as 1 or 255, which the mask
// keeps alike.
ValidityPlane ValidPattern(int width, int height) {
  ValidityPlane valid(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) valid[y][x] = (x + 2 * y) % 5 == 0 ? 0 : x % 3 == 0 ? 1 : 255;
  return valid;
}

// Every file of `a` has the bytes of the file of that name in `b`, and the
// other way round.
void ExpectSameFiles(const std::string& a, const std::string& b, const std::string& what) {
  ASSERT_EQ(TempDir::NamesIn(a), TempDir::NamesIn(b)) << what;
  for (const std::string& name : TempDir::NamesIn(a))
    EXPECT_EQ(test::ReadFile(a + "/" + name), test::ReadFile(b + "/" + name)) << what << ": " << name;
}

// 700 x 530 makes overviews and tiles cut at the right and bottom edges.
TEST(GeoRowSink, AnyBandsGiveTheFilesOfSaveGeoPicture) {
  struct Case {
    const char* name;
    bool georeferenced;
    bool withValid;
  };
  const Case cases[] = {
      {"result.tif", true, true},   {"result.tif", true, false}, {"result.TIFF", false, true},
      {"result.tif", false, false}, {"result.png", true, true},  {"result.bmp", true, false},
      {"result.jpg", true, false},
  };
  const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {37, 11}, {700, 530}};
  TempDir dir;
  const std::string whole = dir / "whole", banded = dir / "banded";
  for (const Case& c : cases)
    for (const PixelFormat format : {PixelFormat::Bgr24, PixelFormat::Indexed8})
      for (const auto& [width, height] : sizes) {
        const Bitmap picture = test::Pattern(width, height, format);
        const ValidityPlane valid = c.withValid ? ValidPattern(width, height) : ValidityPlane();
        const geo::Georeference georeference = c.georeferenced ? test::EstonianGrid() : geo::Georeference();
        std::filesystem::remove_all(whole);
        std::filesystem::create_directory(whole);
        geo::SaveGeoPicture(whole + "/" + c.name, picture, georeference, valid);
        for (const int band : {1, 7, height}) {
          const std::string what = std::string(c.name) + (c.withValid ? " with validity " : " ") +
                                   std::to_string(width) + " x " + std::to_string(height) + " in bands of " +
                                   std::to_string(band);
          std::filesystem::remove_all(banded);
          std::filesystem::create_directory(banded);
          const std::unique_ptr<RowSink> sink =
              geo::CreateRowSink(banded + "/" + c.name, width, height, format, georeference, c.withValid);
          test::WriteInBands(*sink, picture, band, valid);
          ExpectSameFiles(whole, banded, what);
        }
        if (!geo::HasTiffExtension(c.name)) continue;
        // What the bytes hold: the picture, its validity, its georeference.
        geo::RasterOptions options;
        if (format == PixelFormat::Indexed8) options.bands = std::array<int, 3>{1, 1, 1};
        const geo::GeoPicture back = geo::ReadRaster(whole + "/" + c.name, options, kMaxPixels);
        EXPECT_EQ(back.picture, ToBgr24(picture));
        EXPECT_EQ(back.georeference, georeference);
        if (c.withValid) {
          ValidityPlane expected = valid;
          for (std::size_t i = 0; i < expected.Size(); ++i) expected.Data()[i] = expected.Data()[i] ? 255 : 0;
          EXPECT_TRUE(back.valid == expected) << c.name << " " << width << " x " << height;
        }
      }
}

// Writes a 200 x 200 noise picture in bands of 7 rows to `path` and commits.
void SaveNoiseInBands(const std::string& path) {
  const std::unique_ptr<RowSink> sink =
      geo::CreateRowSink(path, 200, 200, PixelFormat::Bgr24, test::EstonianGrid(), true);
  test::WriteInBands(*sink, test::Noise(200, 200, 7), 7, ValidPattern(200, 200));
}

TEST(GeoRowSink, LeavesNothingWithoutCommitOrAfterAFailedWrite) {
  TempDir dir;
  test::WriteFile(dir / "old.tif", {1, 2, 3});
  const Bitmap rows = test::Noise(200, 10, 1);
  const ValidityPlane valid = ValidPattern(200, 10);
  for (const char* name : {"old.tif", "new.png"}) {
    const std::unique_ptr<RowSink> sink =
        geo::CreateRowSink(dir / name, 200, 200, PixelFormat::Bgr24, test::EstonianGrid(), true);
    for (int y = 0; y < rows.Height(); ++y) sink->WriteRows(1, rows.Row(y), valid.Row(y));
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.tif"});

  // The file-size limit stands in for a full disk.
  std::string error;
  test::WithFileSizeLimit(8192, [&] { error = test::ErrorOf([&] { SaveNoiseInBands(dir / "old.tif"); }); });
  EXPECT_EQ(error, "Cannot write file " + dir / "old.tif" + ": File too large");
  EXPECT_EQ(test::ReadFile(dir / "old.tif"), test::Bytes({1, 2, 3}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.tif"});
}

// Rows past the last one, or a Commit before it, are the caller's mistake:
// refused before anything is written out of place, and no file appears.
TEST(GeoRowSink, RefusesRowsPastTheLastOneAndAnEarlyCommit) {
  TempDir dir;
  const Bitmap rows = test::Pattern(4, 4, PixelFormat::Bgr24);
  std::vector<std::uint8_t> band;
  for (int y = 0; y < rows.Height(); ++y) band.insert(band.end(), rows.Row(y), rows.Row(y) + rows.RowBytes());
  for (const char* name : {"a.bmp", "a.png", "a.jpg", "a.tif"}) {
    const std::unique_ptr<RowSink> sink =
        geo::CreateRowSink(dir / name, 4, 3, PixelFormat::Bgr24, test::EstonianGrid(), false);
    EXPECT_THROW(sink->WriteRows(4, band.data(), nullptr), std::logic_error) << name;
    EXPECT_THROW(sink->WriteRows(0, band.data(), nullptr), std::logic_error) << name;
    sink->WriteRows(2, band.data(), nullptr);
    EXPECT_THROW(sink->Commit(), std::logic_error) << name;
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace sd
