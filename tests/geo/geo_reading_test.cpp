// Rasters read through GDAL: bands, sample types and their scaling, pixels
// without data, world files, and the files that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <random>
#include <fstream>

#include "geo/geo_picture.h"
#include "geo/georeference.h"
#include "geo/row_sources.h"
#include "geo/sample_scaling.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::ErrorOf;
using test::RasterFixture;
using test::TempDir;

// The picture is Bgr24, three bytes a pixel with blue first, so the bytes are taken in reverse to
// give red, green, blue.
std::array<int, 3> RgbAt(const Bitmap& picture, int x, int y) {
  const std::uint8_t* p = picture.Row(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

TEST(SampleScaling, MapsLinearlyRoundingHalfUpAndClamping) {
  // The steps come out as whole numbers here, so each expected byte can be checked by hand: 180.5
  // - 100 = 80.5, which rounds to 81, while 180.49 gives 80.49 and so 80.
  const geo::SampleRange range{100, 355};  // 255 levels wide: v - 100
  EXPECT_EQ(geo::ScaleSample(100, range), 0);
  // Just outside the range on either side the byte stays at the end of the scale instead of
  // wrapping around: 99 would be -1.
  EXPECT_EQ(geo::ScaleSample(99, range), 0);
  EXPECT_EQ(geo::ScaleSample(180.5, range), 81);  // half up
  EXPECT_EQ(geo::ScaleSample(180.49, range), 80);
  EXPECT_EQ(geo::ScaleSample(355, range), 255);
  EXPECT_EQ(geo::ScaleSample(1e9, range), 255);
  // A 16-bit byte picture (v * 257) over the whole range is the byte picture.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(geo::ScaleSample(v * 257.0, {0, 65535}), v);
}

// Where the map's arithmetic meets infinities (a Float32 raster's, also in
// its automatic range) and would give NaN, the byte is the map's limit.
TEST(SampleScaling, InfinitiesMapToTheLimit) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The first row has samples of plus infinity, the second of minus infinity. The third has a
  // finite sample in an infinite range: between two infinite ends it lands in the middle (127.5,
  // rounded up to 128), otherwise at the byte of the finite end, as 5 in 0 .. infinity gives 0.
  // The last row has infinite samples in a finite range, which merely clamp.
  const struct {
    double v;
    geo::SampleRange range;
    int byte;
  } cases[] = {
      {kInf, {0, kInf}, 255},      {kInf, {-kInf, kInf}, 255}, {kInf, {-kInf, 10}, 255},
      {-kInf, {-kInf, kInf}, 0},   {-kInf, {-kInf, 10}, 0},    {-kInf, {0, kInf}, 0},
      {5, {-kInf, kInf}, 128},     {5, {-kInf, 10}, 255},      {5, {0, kInf}, 0},
      {kInf, {0, 10}, 255},        {-kInf, {0, 10}, 0},
  };
  // The comparisons are with whole bytes, so a NaN turned into some arbitrary byte shows up as a
  // mismatch; the message gives the sample and its range, since the cases have no names.
  for (const auto& c : cases)
    EXPECT_EQ(geo::ScaleSample(c.v, c.range), c.byte) << c.v << " in " << c.range.low << " .. " << c.range.high;
}

// The samples counted in as many passes as the counter asks for.
geo::SampleRange CountedRange(const std::vector<double>& samples, bool smallIntegers, int* passes = nullptr) {
  // The flag chooses how the counter keeps its samples; the tests run the same samples through
  // both settings where both can hold them.
  geo::SampleCounter counter(smallIntegers);
  int made = 0;
  // Each pass must add the same samples again, since a later pass refines what the earlier ones
  // narrowed down. NextPass is asked only after a whole pass, and AutoRange only once it wants no
  // more. With no samples the body still runs once, so the count is at least 1.
  do {
    ++made;
    for (double v : samples) counter.Add(v);
  } while (counter.NextPass());
  if (passes) *passes = made;
  return counter.AutoRange();
}

// The range is made of samples that occur, not of values interpolated between them, so the test
// can compare exactly.
TEST(SampleScaling, AutomaticRangeIsThe0point1And99point9PercentPointsOfEverySample) {
  std::vector<double> ramp;
  // With k = (2001 - 1) / 1000 = 2, the low end is the sample of rank 2 counted from 0, which is
  // 3, and the high end that of rank 2001 - 1 - 2 = 1998, which is 1999.
  for (int v = 1; v <= 2001; ++v) ramp.push_back(v);  // n = 2001: k = 2
  for (bool smallIntegers : {true, false}) {
    const geo::SampleRange range = CountedRange(ramp, smallIntegers);
    EXPECT_EQ(range.low, 3);
    EXPECT_EQ(range.high, 1999);
  }
  EXPECT_EQ(CountedRange({}, true).high, 255);  // nothing counted: 0..255
  EXPECT_EQ(CountedRange({}, false).high, 255);
}

// Samples of any kind in bounded memory: the samples of ranks k and n - 1 - k
// of the sorted samples, exactly, in at most four passes.
TEST(SampleScaling, WideSamplesGiveTheRanksOfTheSortedSamples) {
  // The seed is fixed, so a failing case comes back with the same samples on the next run.
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal(0, 1e4);
  // 30011 samples give k = 30, so the ranks looked for lie inside the distribution's tails and not
  // at its smallest and largest sample.
  std::vector<float> floats(30011);
  for (float& v : floats) v = static_cast<float>(normal(random));
  // The cases strain the narrowing in different ways: a single value, long runs of equal samples,
  // both signs, values that differ only in their last bits, and magnitudes from the smallest
  // denormal to 1e308.
  const struct {
    const char* name;
    std::vector<double> samples;
  } cases[] = {
      {"one sample", {42.5}},
      {"all equal", std::vector<double>(5000, -3.25)},
      {"two values", [] {
         // Of these 6000 samples k is 5, so the two ends fall in different runs: low is 1 and high
         // is 2.
         std::vector<double> v(3000, 1.0);
         v.insert(v.end(), 3000, 2.0);
         return v;
       }()},
      {"Float32 samples, both signs", std::vector<double>(floats.begin(), floats.end())},
      {"doubles near one another", [&] {
         // Doubles from 1 to 2 lie 2^-52 apart, so these are up to 1000 neighbouring values.
         // Counting them at float precision would merge them all into 1.0 and miss the exact rank.
         std::vector<double> v;
         for (int i = 0; i < 20000; ++i) v.push_back(1.0 + std::ldexp(static_cast<double>(random() % 1000), -52));
         return v;
       }()},
      {"negative zero, zero and tiny", {-0.0, 0.0, 5e-324, -5e-324, 1e308, -1e308, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sorting a copy gives the expected answer in the plainest way, at the price of the memory
    // that the counter is meant to avoid.
    std::vector<double> sorted = c.samples;
    std::sort(sorted.begin(), sorted.end());
    // The division rounds down, so up to 1000 samples give k = 0 and the range is simply the
    // smallest and the largest sample. That holds for the cases of one and of seven samples.
    const std::size_t k = (sorted.size() - 1) / 1000;
    int passes = 0;
    const geo::SampleRange range = CountedRange(c.samples, false, &passes);
    // Negative zero and zero compare equal, so the order in which the sort leaves them cannot fail
    // the test.
    EXPECT_EQ(range.low, sorted[k]);
    EXPECT_EQ(range.high, sorted[sorted.size() - 1 - k]);
    // The bound matters because each pass over a raster reads its samples again.
    EXPECT_LE(passes, 4);
  }
}

TEST(RasterReading, ColourBandsByInterpretationByNumberOrAsAsked) {
  TempDir dir;
  RasterFixture raster;
  // Each band is constant at ten times its number, so a colour read back tells which band it came
  // from.
  raster.bands = {[](int, int) { return 10; }, [](int, int) { return 20; }, [](int, int) { return 30; },
                [](int, int) { return 40; }};
  // Band 4 is red, band 1 blue: the interpretation decides.
  raster.colours = {GCI_BlueBand, GCI_GreenBand, GCI_Undefined, GCI_RedBand};
  test::WriteRaster(dir / "by_colour.tif", raster);
  // Red comes from band 4, green from band 2 and blue from band 1. Band 3 has no interpretation
  // and must be left out, though it is among the first three.
  EXPECT_EQ(RgbAt(geo::LoadGeoPicture(dir / "by_colour.tif").picture, 0, 0), (std::array<int, 3>{40, 20, 10}));
  raster.colours = {};
  test::WriteRaster(dir / "plain.tif", raster);
  // With no colours set in the fixture the first three bands are taken as red, green and blue, and
  // the fourth is ignored.
  EXPECT_EQ(RgbAt(geo::LoadGeoPicture(dir / "plain.tif").picture, 3, 5), (std::array<int, 3>{10, 20, 30}));
  geo::RasterOptions options;
  // The numbers count from 1 and are in the order red, green, blue, so 4, 3, 2 reads as 40, 30,
  // 20.
  options.bands = std::array<int, 3>{4, 3, 2};
  EXPECT_EQ(RgbAt(geo::LoadGeoPicture(dir / "plain.tif", options).picture, 0, 0), (std::array<int, 3>{40, 30, 20}));
  // Bands 1 and 2 exist; the message must name the one that does not.
  options.bands = std::array<int, 3>{1, 2, 5};
  EXPECT_EQ(ErrorOf([&] { geo::LoadGeoPicture(dir / "plain.tif", options); }),
            "Cannot read file " + dir / "plain.tif" + ": --bands names band 5, but the raster has 4 bands");
}

// A raster read by several datasets at once, each its own rows, gives what
// one gives: wide samples mapped by one range, nodata, the near infrared.
TEST(RasterReading, SeveralReadersGiveWhatOneReads) {
  TempDir dir;
  RasterFixture raster;
  raster.width = 37;
  // 1700 is a multiple of neither 3 nor the tile height of 16, so equal shares for three readers
  // cannot all be whole rows, nor whole rows of tiles.
  raster.height = 1700;
  raster.type = GDT_Float32;
  raster.bands = {[](int x, int y) { return x * 0.25 + y; }, [](int x, int y) { return (x * y) % 977; },
                  [](int x, int y) { return (x + 3 * y) % 1301 - 20.5; }, [](int x, int y) { return 2.0 * x - y; }};
  // Some samples hit this value exactly, such as band 1 at x = 0, y = 5 and band 2 at x = 1, y =
  // 5, so the valid plane has something to compare.
  raster.nodata = 5.0;
  raster.creationOptions = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
  test::WriteRaster(dir / "wide.tif", raster);
  geo::RasterOptions options;
  options.nearInfrared = true;
  options.nirBand = 4;
  const geo::GeoPicture one = geo::LoadGeoPicture(dir / "wide.tif", options);
  // If the plane were empty, comparing it below would say nothing of how several readers treat
  // nodata.
  ASSERT_FALSE(one.valid.Empty());
  for (int readers : {2, 3}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    options.readers = readers;
    const geo::GeoPicture several = geo::LoadGeoPicture(dir / "wide.tif", options);
    EXPECT_TRUE(several.picture == one.picture);
    EXPECT_TRUE(several.valid == one.valid);
    EXPECT_TRUE(several.nir == one.nir);
    // Readers that each took the range of their own rows would map the same sample to different
    // bytes. Comparing the ends shows a wrong range directly, even where rounding hides it in the
    // picture.
    EXPECT_EQ(several.scale->low, one.scale->low);
    EXPECT_EQ(several.scale->high, one.scale->high);
  }
}

// The near infrared of the robust detection: only when asked for, by its
// number or by the name GDAL gives the band, the same whole and by rows.
TEST(RasterReading, NearInfraredByNumberOrByName) {
  TempDir dir;
  RasterFixture raster;
  // The fourth band changes with both x and y, so a plane read with its rows shifted or its axes
  // swapped does not match. Its largest value, 7 * 7 + 7 = 56, fits a byte.
  raster.bands = {[](int, int) { return 10; }, [](int, int) { return 20; }, [](int, int) { return 30; },
                  [](int x, int y) { return 7 * x + y; }};
  test::WriteRaster(dir / "unnamed.tif", raster);
  // The descriptions are set only after unnamed.tif is written, so the two files differ in the
  // band's name alone.
  raster.descriptions = {"", "", "", "Near infrared"};
  test::WriteRaster(dir / "named.tif", raster);
  geo::RasterOptions options;
  EXPECT_TRUE(geo::LoadGeoPicture(dir / "named.tif", options).nir.Empty()) << "not asked for";
  options.nearInfrared = true;
  EXPECT_TRUE(geo::LoadGeoPicture(dir / "unnamed.tif", options).nir.Empty()) << "no band called so";
  const struct {
    std::string file;
    std::optional<int> band;
  } cases[] = {{"named.tif", std::nullopt}, {"unnamed.tif", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // For named.tif this clears the number, so the band can be found only by its description.
    options.nirBand = c.band;
    const geo::GeoPicture whole = geo::LoadGeoPicture(dir / c.file, options);
    ASSERT_FALSE(whole.nir.Empty());
    // The plane is indexed by row and then column: x = 3, y = 5 holds 26.
    EXPECT_EQ(whole.nir[5][3], 7 * 3 + 5);
    geo::OpenedRows rows = geo::OpenRowSource(dir / c.file, options);
    ASSERT_TRUE(rows.rows->HasNearInfrared());
    // Room for three rows of eight pixels, at three bytes a pixel for the colours and one for the
    // near infrared.
    std::vector<std::uint8_t> bgr(3 * 8 * 3), nir(8 * 3);
    rows.rows->SkipRows(4);
    rows.rows->ReadRows(3, bgr.data(), nullptr);
    // The near infrared is read after the colours and belongs to the rows ReadRows just gave, here
    // 4 to 6. The check runs 24 bytes on from row 4 of the whole plane, so it relies on that
    // plane's rows lying one after another.
    rows.rows->ReadNearInfrared(3, nir.data());
    EXPECT_TRUE(std::equal(nir.begin(), nir.end(), whole.nir.Row(4))) << "rows 4 to 6";
  }
  options.nirBand = 5;
  EXPECT_EQ(ErrorOf([&] { geo::LoadGeoPicture(dir / "unnamed.tif", options); }),
            "Cannot read file " + dir / "unnamed.tif" + ": --nir-band names band 5, but the raster has 4 bands");
}

// The ground size of a pixel, which sizes the robust detection's windows:
// only from a CRS projected in metres.
TEST(Georeference, PixelMetresOfProjectedCrsInMetresAlone) {
  // The transform is in GDAL's order: origin x, the change of x per column and per row, origin y,
  // the change of y per column and per row.
  const auto at = [](const std::string& crs, std::array<double, 6> transform) {
    return geo::PixelMetres({transform, geo::CrsWkt(crs), {}, {}});
  };
  EXPECT_DOUBLE_EQ(at("EPSG:3301", {540000, 0.2, 0, 6590200, 0, -0.2}), 0.2);
  EXPECT_DOUBLE_EQ(at("EPSG:32618", {0, 300, 0, 0, 0, -300}), 300);
  // One column moves (0.3, 0.4) on the ground and one row (0.4, -0.3), both of length 0.5. Taking
  // the second number alone would give 0.3.
  EXPECT_DOUBLE_EQ(at("EPSG:3301", {0, 0.3, 0.4, 0, 0.4, -0.3}), 0.5) << "rotated";
  EXPECT_EQ(at("EPSG:4326", {24, 1e-5, 0, 59, 0, -1e-5}), 0) << "degrees";
  // This CRS is projected, but its unit is not the metre; 0 stands for an unknown size rather than
  // a converted one.
  EXPECT_EQ(at("EPSG:2263", {0, 1, 0, 0, 0, -1}), 0) << "US feet";
  EXPECT_EQ(geo::PixelMetres({}), 0) << "no georeference";
}

// GDAL decodes a block of every band at once: a raster whose blocks do not
// fit half the memory budget is refused before any pixel is read.
TEST(RasterReading, BlocksLargerThanHalfTheBudgetAreRefused) {
  TempDir dir;
  RasterFixture raster;
  raster.width = raster.height = 1024;
  raster.bands = {[](int, int) { return 1; }, [](int, int) { return 2; }, [](int, int) { return 3; }};
  // One tile covers the whole raster, and its constant pixels compress to very little. What counts
  // is the decoded size: 1024 * 1024 * 3 bytes, or 3 MB.
  raster.creationOptions = {"TILED=YES", "BLOCKXSIZE=1024", "BLOCKYSIZE=1024", "COMPRESS=DEFLATE"};
  test::WriteRaster(dir / "big_tiles.tif", raster);  // a block: 3 MB
  geo::RasterOptions options;
  // Half of 8 MB is 4 MB, which holds the 3 MB block; half of the 4 MB tried next is 2 MB, which
  // does not.
  options.memoryBudget = std::int64_t{8} << 20;
  EXPECT_EQ(geo::LoadGeoPicture(dir / "big_tiles.tif", options).picture.Width(), 1024);
  options.memoryBudget = std::int64_t{4} << 20;
  const std::string refusal = "Cannot read file " + dir / "big_tiles.tif" +
                              ": a block of the raster (1024 x 1024 pixels) needs 3.0 MB, more than half the memory "
                              "budget of 4.0 MB (see --memory)";
  EXPECT_EQ(ErrorOf([&] { geo::LoadGeoPicture(dir / "big_tiles.tif", options); }), refusal);
  // Reading by rows does not get round the limit, since even one row needs its whole block
  // decoded.
  EXPECT_EQ(ErrorOf([&] { geo::OpenRowSource(dir / "big_tiles.tif", options); }), refusal);
}

TEST(RasterReading, PaletteRasterThroughItsTable) {
  TempDir dir;
  RasterFixture raster;
  // The samples are indexes into the colour table: the pixel at x = 3, y = 2 holds 23, and its
  // colour is expected to be (23, 232, 11), with 23 / 2 rounded down.
  raster.bands = {[](int x, int y) { return x + 10 * y; }};
  raster.colourTable = true;
  test::WriteRaster(dir / "palette.tif", raster);
  const geo::GeoPicture read = geo::LoadGeoPicture(dir / "palette.tif");
  EXPECT_EQ(RgbAt(read.picture, 3, 2), (std::array<int, 3>{23, 255 - 23, 23 / 2}));
  EXPECT_TRUE(read.valid.Empty());
}

TEST(RasterReading, SixteenBitOfAnEightBitPictureGivesItBack) {
  TempDir dir;
  const Bitmap picture = test::Pattern(40, 30, PixelFormat::Bgr24);
  RasterFixture raster;
  raster.width = 40;
  raster.height = 30;
  raster.type = GDT_UInt16;
  // The factor spreads a byte over 16 bits: 0 stays 0 and 255 becomes 255 * 257 = 65535, so the
  // range given below maps every sample back exactly.
  raster.bands = test::BandsOf(picture, 257);
  test::WriteRaster(dir / "sixteen.tif", raster);
  geo::RasterOptions options;
  options.scale = geo::SampleRange{0, 65535};
  EXPECT_EQ(geo::LoadGeoPicture(dir / "sixteen.tif", options).picture, picture);
  // The automatic range stretches the 0.1 .. 99.9 % points over 0..255.
  const Bitmap stretched = geo::LoadGeoPicture(dir / "sixteen.tif").picture;
  // Both start at the opposite end, so they end at 0 and 255 only if such bytes occur in the
  // picture. All three colours are taken together.
  int lowest = 255, highest = 0;
  for (int y = 0; y < 30; ++y)
    for (std::size_t i = 0; i < stretched.RowBytes(); ++i) {
      lowest = std::min<int>(lowest, stretched.Row(y)[i]);
      highest = std::max<int>(highest, stretched.Row(y)[i]);
    }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 255);
}

TEST(RasterReading, NodataAlphaMaskAndNanMakePixelsInvalid) {
  TempDir dir;
  // Six pixels, two wide and three high: an uneven shape, so a mask with x and y swapped fails.
  const auto inCorner = [](int x, int y) { return x < 2 && y < 3; };
  RasterFixture nodata;
  // Only the first band holds the nodata value in the corner; one band without data is enough to
  // make the pixel invalid.
  nodata.bands = {[&](int x, int y) { return inCorner(x, y) ? 0 : 90; }, [](int, int) { return 80; },
                  [](int, int) { return 70; }};
  nodata.nodata = 0;
  test::WriteRaster(dir / "nodata.tif", nodata);

  RasterFixture alpha;
  alpha.bands = {[](int, int) { return 90; }, [](int, int) { return 80; }, [](int, int) { return 70; },
                 [&](int x, int y) { return inCorner(x, y) ? 0 : 255; }};
  // The fourth band masks pixels because it is marked as alpha, here with 0 for no data and 255
  // for data.
  alpha.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
  test::WriteRaster(dir / "alpha.tif", alpha);

  RasterFixture floats;
  floats.type = GDT_Float32;
  // No nodata value is declared here; NaN in one band alone makes the pixel invalid.
  floats.bands = {[&](int x, int y) { return inCorner(x, y) ? std::nan("") : 0.5; }, [](int, int) { return 0.25; },
                  [](int, int) { return 0.75; }};
  test::WriteRaster(dir / "floats.tif", floats);

  for (const char* name : {"nodata.tif", "alpha.tif", "floats.tif"}) {
    SCOPED_TRACE(name);
    const geo::GeoPicture read = geo::LoadGeoPicture(dir / name);
    // This has to stop the test, since the loop below indexes the plane.
    ASSERT_FALSE(read.valid.Empty());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(read.valid[y][x] != 0, !inCorner(x, y)) << x << "," << y;
  }
  // Without invalid pixels there is no plane at all: the plain analysis.
  nodata.bands[0] = [](int, int) { return 90; };
  // The nodata value is still declared, but no pixel holds it any more, so it is the pixels and
  // not the declaration that decide whether there is a plane.
  test::WriteRaster(dir / "complete.tif", nodata);
  EXPECT_TRUE(geo::LoadGeoPicture(dir / "complete.tif").valid.Empty());
}

TEST(RasterReading, GeoreferenceOfTheRasterOrOfAWorldFile) {
  TempDir dir;
  RasterFixture raster;
  raster.bands = test::BandsOf(test::Pattern(8, 8, PixelFormat::Bgr24));
  raster.georeference = test::EstonianGrid();
  test::WriteRaster(dir / "geo.tif", raster);
  const geo::Georeference read = geo::LoadGeoPicture(dir / "geo.tif").georeference;
  EXPECT_EQ(read.transform, raster.georeference.transform);
  EXPECT_EQ(read.crs, raster.georeference.crs);

  // A JPEG with a world file and its CRS beside it; the picture stays the
  // project's decode.
  const Bitmap picture = test::Pattern(16, 8, PixelFormat::Bgr24);
  SavePicture(dir / "tile.jpg", picture);
  // Checked before the world file is written, so that the georeference found later can come only
  // from the files beside the picture.
  EXPECT_TRUE(geo::LoadGeoPicture(dir / "tile.jpg").georeference.Empty());
  geo::WriteWorldFile(dir / "tile.jpg", raster.georeference);
  // A world file holds only the six numbers of the transform, so the CRS goes into the .aux.xml
  // file; the list also shows that nothing else is left behind.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"geo.tif", "tile.jgw", "tile.jpg", "tile.jpg.aux.xml"}));
  const geo::GeoPicture tile = geo::LoadGeoPicture(dir / "tile.jpg");
  EXPECT_EQ(tile.picture, LoadPicture(dir / "tile.jpg"));
  EXPECT_EQ(tile.georeference.transform, raster.georeference.transform);
  EXPECT_FALSE(tile.georeference.crs.empty());
  // The other names a world file goes by.
  std::filesystem::rename(dir / "tile.jgw", dir / "tile.wld");
  // Renaming, rather than copying, leaves one world file at a time, so each read proves that its
  // name is recognised.
  EXPECT_EQ(geo::LoadGeoPicture(dir / "tile.jpg").georeference.transform, raster.georeference.transform);
  std::filesystem::rename(dir / "tile.wld", dir / "tile.jpgw");
  EXPECT_EQ(geo::LoadGeoPicture(dir / "tile.jpg").georeference.transform, raster.georeference.transform);
}

TEST(RasterReading, BadFilesAreRefusedWithTheirReason) {
  TempDir dir;
  RasterFixture twoBands;
  twoBands.bands = {[](int, int) { return 1; }, [](int, int) { return 2; }};
  test::WriteRaster(dir / "two.tif", twoBands);

  RasterFixture good;
  good.width = 64;
  good.height = 64;
  good.bands = test::BandsOf(test::Pattern(64, 64, PixelFormat::Bgr24));
  good.creationOptions = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"};
  test::WriteRaster(dir / "good.tif", good);
  test::Bytes bytes = test::ReadFile(dir / "good.tif");
  // The first half of the file keeps the TIFF signature, so it is still recognised as a TIFF but
  // lacks part of its contents.
  test::WriteFile(dir / "truncated.tif", test::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2));

  // A header that claims 100000 x 100000 pixels.
  const std::string huge =
      "<VRTDataset rasterXSize=\"100000\" rasterYSize=\"100000\">"
      "<VRTRasterBand dataType=\"Byte\" band=\"1\"/><VRTRasterBand dataType=\"Byte\" band=\"2\"/>"
      "<VRTRasterBand dataType=\"Byte\" band=\"3\"/></VRTDataset>";
  // The VRT is a few lines of text without any sources, so only the claimed size can be at fault:
  // 10^10 pixels against a limit of 2^30.
  test::WriteFile(dir / "huge.vrt", test::Bytes(huge.begin(), huge.end()));

  test::WriteRowMosaic(dir / "missing.vrt", {dir / "good.tif", dir / "absent.tif"}, 64, 64);
  // The damaged file lies between two intact ones, so a reader that looked only at the first or
  // last rows would not notice it.
  test::WriteRowMosaic(dir / "corrupt.vrt", {dir / "good.tif", dir / "truncated.tif", dir / "good.tif"}, 64, 64);
  test::WriteFile(dir / "empty.tif", {});

  const auto error = [&](const char* name) { return ErrorOf([&] { geo::LoadGeoPicture(dir / name); }); };
  EXPECT_EQ(error("two.tif"), "Cannot read file " + dir / "two.tif" +
                                  ": the raster has 2 bands; a colour picture needs three (red, green and blue)");
  EXPECT_EQ(error("nothing.tif"), "Cannot open file " + dir / "nothing.tif");
  // Most of these reasons may be in GDAL's own words, so the loop asks only that there is an
  // error; the checks after it pin down two of them.
  for (const char* name : {"truncated.tif", "missing.vrt", "corrupt.vrt", "empty.tif", "huge.vrt"}) {
    SCOPED_TRACE(name);
    const std::string message = error(name);
    EXPECT_FALSE(message.empty());
  }
  EXPECT_EQ(error("huge.vrt"), "Picture is too large: 100000 x 100000 pixels, the limit is 1073741824 pixels");
  // The message must name the source that is absent, since the name of the mosaic alone would not
  // tell the user what to look for.
  EXPECT_NE(error("missing.vrt").find("absent.tif"), std::string::npos) << error("missing.vrt");
}

// A georeference the file declares but cannot give (its tie points lie past
// the end of the file) is refused, rather than leaving the results silently
// without one.
TEST(RasterReading, ADeclaredGeoreferenceThatCannotBeReadIsRefused) {
  TempDir dir;
  RasterFixture raster;
  raster.bands = test::BandsOf(test::Pattern(8, 8, PixelFormat::Bgr24));
  raster.georeference = test::EstonianGrid();
  test::WriteRaster(dir / "placed.tif", raster);
  // The intact file must give its transform first, so that the refusal below can be put down to
  // the changed offset alone.
  ASSERT_TRUE(geo::LoadGeoPicture(dir / "placed.tif").georeference.transform);
  // The first directory of a little-endian TIFF: entries of 12 bytes after
  // a count; the value of ModelTiepointTag (33922) is an offset.
  test::Bytes bytes = test::ReadFile(dir / "placed.tif");
  const auto read16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  // The halves are widened to unsigned before the shift, so a high half of 0x8000 or more does not
  // run into the sign bit of an int.
  const auto read32 = [&](std::size_t at) { return std::uint32_t(read16(at)) | std::uint32_t(read16(at + 2)) << 16; };
  // These are the letters II, which mark a little-endian TIFF; the byte order of both readers
  // above depends on it.
  ASSERT_EQ(read16(0), 0x4949);
  // In a classic TIFF, bytes 4 to 7 hold the offset of the first directory.
  const std::size_t directory = read32(4);
  bool moved = false;
  for (int i = 0; i < read16(directory); ++i) {
    // The count takes 2 bytes, so entry i starts at 2 + 12 * i. Within it the tag comes first,
    // then the type and the number of values, and at byte 8 the value or its offset.
    const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
    if (read16(entry) != 33922) continue;
    const std::uint32_t past = static_cast<std::uint32_t>(bytes.size()) + 4096;
    // The offset is written lowest byte first, as the file's byte order asks. The tie point's
    // doubles do not fit in four bytes, so this field is an offset and not the value itself.
    for (int b = 0; b < 4; ++b) bytes[entry + 8 + b] = static_cast<std::uint8_t>(past >> (8 * b));
    moved = true;
  }
  // Without a changed entry cut.tif would be a copy of the intact file, and the test would fail
  // for a misleading reason.
  ASSERT_TRUE(moved);
  test::WriteFile(dir / "cut.tif", bytes);
  const std::string message = ErrorOf([&] { geo::LoadGeoPicture(dir / "cut.tif"); });
  // Searching backwards from position 0 matches only at the start. What follows the bracket is
  // left open, as its wording is not the test's concern.
  EXPECT_EQ(message.rfind("Cannot read file " + dir / "cut.tif" + ": its georeference cannot be read (", 0), 0u)
      << message;
  EXPECT_EQ(ErrorOf([&] { geo::OpenRowSource(dir / "cut.tif"); }), message);
}

}  // namespace
}  // namespace sd
