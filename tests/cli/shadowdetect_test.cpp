// The shadowdetect program run as a user runs it: exit status, messages,
// and the files it writes.
#include <gtest/gtest.h>
#include <jerror.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "compensate/compensate.h"
#include "core/bitmap.h"
#include "core/engine.h"
#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

// The path starts at SD_SOURCE_DIR because each run first changes into the test's own temporary
// folder, where a path relative to the tests would find nothing.
const std::string kExample = std::string(SD_SOURCE_DIR) + "/examples/aerial_school_500x500.jpg";

// What one run leaves to check. An exitCode of -1 means that the shell did not exit normally, so
// it can't be mistaken for a status of the program.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// `environment`: assignments the program runs with ("NAME=value ...").
Outcome Shadowdetect(const test::TempDir& dir, const std::string& args, const std::string& environment = "") {
  // The arguments go into the shell line unquoted, so callers put quotes round paths that need
  // them, and a caller may pass shell syntax of its own. The assignments stand right before the
  // program and so apply to it but not to the cd. The redirections close the line and catch the
  // output of whatever command the arguments end with.
  const std::string command =
      "cd '" + dir / "" + "' && " + environment + " '" SD_SHADOWDETECT "' " + args + " >stdout.txt 2>stderr.txt";
  // std::system returns a wait status, not an exit code: the macros have to unpack it before it
  // can be compared with 0, 1 or 2.
  const int status = std::system(command.c_str());
  Outcome run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Reads a captured stream and then deletes its file. Without the deletion stdout.txt and
  // stderr.txt would turn up in the folder listings that the tests compare with exact lists of
  // names.
  const auto text = [&](const char* name) {
    const test::Bytes bytes = test::ReadFile(dir / name);
    std::filesystem::remove(dir / name);
    return std::string(bytes.begin(), bytes.end());
  };
  run.out = text("stdout.txt");
  run.err = text("stderr.txt");
  return run;
}

// SD_ENGINE chooses the code that computes: every engine this processor
// runs gives the same files, and one it cannot follow is a usage error.
TEST(Shadowdetect, EveryEngineGivesTheSameFilesAndABadOneIsRefused) {
  test::TempDir dir;
  std::string first;
  for (const Engine engine : RunnableEngines()) {
    const std::string name(EngineName(engine));
    SCOPED_TRACE(name);
    const Outcome version = Shadowdetect(dir, "--version", "SD_ENGINE=" + name);
    EXPECT_EQ(version.out, "shadowdetect " SD_VERSION ", engine " + name + "\n");
    ASSERT_EQ(Shadowdetect(dir, "'" + kExample + "' --mask " + name + ".bmp", "SD_ENGINE=" + name).exitCode, 0);
    const test::Bytes mask = test::ReadFile(dir / (name + ".bmp"));
    if (first.empty()) first = std::string(mask.begin(), mask.end());
    EXPECT_TRUE(std::string(mask.begin(), mask.end()) == first);
  }
  const Outcome unknown = Shadowdetect(dir, "--version", "SD_ENGINE=fastest");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "shadowdetect: SD_ENGINE=fastest: not an engine (straightforward, portable, avx2 or avx512)\n");
}

TEST(Shadowdetect, ExitStatusSaysWhetherEveryPictureSucceeded) {
  test::TempDir dir;
  EXPECT_EQ(Shadowdetect(dir, "--help").exitCode, 0);
  // A command line that can't be understood gives 2, apart from the 1 of a picture that failed.
  const Outcome usage = Shadowdetect(dir, "--bogus");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("shadowdetect: "), std::string::npos);

  // Two bytes are enough for the file to open but not for a bitmap header, so this run meets two
  // different failures: one in opening, one in decoding.
  test::WriteFile(dir / "notes.bmp", {'h', 'i'});
  const Outcome failed = Shadowdetect(dir, "--out-dir out missing.jpg notes.bmp");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err,
            "shadowdetect: missing.jpg: Cannot open file missing.jpg\n"
            "shadowdetect: notes.bmp: Bitmap image is not valid\n");
  // The output folder is made even though neither picture succeeded.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"notes.bmp", "out"}));

  // The output is spelled differently from the input, so comparing the two strings would not
  // notice that they are one file. The clash counts as a usage error, and the check below on the
  // two bytes shows that the input was not touched.
  const Outcome overwrite = Shadowdetect(dir, "notes.bmp -o ./notes.bmp");
  EXPECT_EQ(overwrite.exitCode, 2);
  EXPECT_EQ(overwrite.err, "shadowdetect: ./notes.bmp would overwrite the input notes.bmp\n");
  EXPECT_EQ(test::ReadFile(dir / "notes.bmp"), test::Bytes({'h', 'i'}));
}

// A batch writes a picture's results while it analyses the next one: the
// same files as a run a picture, and the failures told in the pictures'
// order. Under --memory 20M the 1000 x 1000 picture is too large to overlap
// with another and runs alone.
TEST(Shadowdetect, ABatchGivesEveryPictureTheFilesOfItsOwnRun) {
  test::TempDir dir;
  const Bitmap example = LoadPicture(kExample);
  Bitmap big(1000, 1000, PixelFormat::Bgr24);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x) std::copy_n(example.Row(y % 500) + 3 * (x % 500), 3, big.Row(y) + 3 * x);
  SavePicture(dir / "big.jpg", big);
  SavePicture(dir / "a.jpg", example);
  std::filesystem::copy_file(kExample, dir / "c.jpg");
  test::WriteFile(dir / "notes.bmp", {'h', 'i'});

  // One picture at a time (2 threads) and three side by side (12 threads: 4
  // each). In 44 MB a.jpg and c.jpg are analysed beside the others and
  // big.jpg must run alone, while the damaged file and c.jpg wait in the
  // window; in 20 MB every picture runs alone, in stripes.
  const std::vector<std::string> runs = {"2 --memory 44M", "12 --memory 44M", "2 --memory 20M", "12 --memory 20M"};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string out = "out" + std::to_string(r);
    const Outcome batch = Shadowdetect(dir, "--out-dir " + out + " --threads " + runs[r] +
                                                " --mask --marks a.jpg missing.jpg big.jpg notes.bmp c.jpg");
    EXPECT_EQ(batch.exitCode, 1) << runs[r];
    EXPECT_EQ(batch.err,
              "shadowdetect: missing.jpg: Cannot open file missing.jpg\n"
              "shadowdetect: notes.bmp: Bitmap image is not valid\n")
        << runs[r];
    EXPECT_EQ(test::TempDir::NamesIn(dir / out).size(), 9u) << runs[r];
  }
  for (const std::string name : {"a", "big", "c"}) {
    const Outcome single = Shadowdetect(dir, name + ".jpg -o one.bmp --mask one.mask.bmp --marks one.marks.bmp");
    ASSERT_EQ(single.exitCode, 0) << single.err;
    for (const std::string out : {"out0/", "out1/", "out2/", "out3/"}) {
      EXPECT_EQ(test::ReadFile(dir / (out + name + ".shadows.bmp")), test::ReadFile(dir / "one.bmp")) << out << name;
      EXPECT_EQ(test::ReadFile(dir / (out + name + ".mask.bmp")), test::ReadFile(dir / "one.mask.bmp")) << out << name;
      EXPECT_EQ(test::ReadFile(dir / (out + name + ".marks.bmp")), test::ReadFile(dir / "one.marks.bmp"))
          << out << name;
    }
  }
}

TEST(Shadowdetect, WritesTheDetectionWithItsRatioMaskAndMarks) {
  test::TempDir dir;
  const Outcome run = Shadowdetect(dir, "--out-dir out --ratio --mask --marks '" + kExample + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress lines when stderr is no terminal

  const std::string stem = dir / "out/aerial_school_500x500";
  const Bitmap detection = LoadPicture(stem + ".shadows.bmp");
  const Bitmap ratio = LoadPicture(stem + ".ratio.bmp");
  const Bitmap mask = LoadPicture(stem + ".mask.bmp");
  const Bitmap marks = LoadPicture(stem + ".marks.bmp");
  EXPECT_EQ(detection.Format(), PixelFormat::Bgr24);
  // With a gray palette in place, an index read from Row() is also the gray level, which the loop
  // below relies on.
  for (const Bitmap* gray : {&ratio, &mask, &marks}) {
    EXPECT_EQ(gray->Format(), PixelFormat::Indexed8);
    EXPECT_EQ(gray->Palette(), MakeGrayPalette());
    EXPECT_EQ(gray->Width(), 500);
    EXPECT_EQ(gray->Height(), 500);
  }
  int shadow = 0;
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 500; ++x) {
      const int mark = marks.Row(y)[x];
      // Codes 1 and 2 are the shadow ones; the mask must be 255 at exactly those pixels and 0 at
      // the others.
      ASSERT_TRUE(mark == 0 || mark == 1 || mark == 2 || mark == 255) << mark;
      const bool isShadow = mark == 1 || mark == 2;
      ASSERT_EQ(mask.Row(y)[x], isShadow ? 255 : 0);
      if (isShadow) {
        ++shadow;
        const std::uint8_t* p = detection.Row(y) + 3 * x;
        // A byte can't exceed 255, so the sum reaches 765 only if all three channels are 255: a
        // shadow pixel is painted white.
        ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255);
      }
    }
  }
  // Without a single shadow pixel the white check above would never have run.
  EXPECT_GT(shadow, 0);

  // One picture with named outputs writes exactly those, in their formats.
  const Outcome single = Shadowdetect(dir, "'" + kExample + "' -o result.JPG --mask mask.Bmp");
  ASSERT_EQ(single.exitCode, 0) << single.err;
  // A JPEG file begins with the byte 0xFF and a BMP with 'B', so this shows that the upper-case
  // extension chose the format.
  EXPECT_EQ(test::ReadFile(dir / "result.JPG")[0], 0xFF);
  EXPECT_EQ(LoadPicture(dir / "mask.Bmp"), mask);
  // The folder "out" is left from the first run; the second adds just its two named files and no
  // default ones.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"mask.Bmp", "out", "result.JPG"}));
}

// A memory budget too small for the whole picture analyses it in stripes:
// the same files, byte for byte, whatever the format, with and without
// pixels lacking data.
TEST(Shadowdetect, PicturesBeyondTheMemoryBudgetGiveTheSameFiles) {
  test::TempDir dir;
  const Bitmap picture = LoadPicture(kExample);
  test::RasterFixture collar;  // no data outside a disc, on the Estonian grid
  collar.width = picture.Width();
  collar.height = picture.Height();
  collar.bands = test::BandsOf(picture);
  for (auto& band : collar.bands) {
    band = [band](int x, int y) { return (x - 250) * (x - 250) + (y - 250) * (y - 250) < 220 * 220 ? band(x, y) : 0; };
  }
  collar.nodata = 0;
  collar.georeference = test::EstonianGrid();
  test::WriteRaster(dir / "collar.tif", collar);
  test::RasterFixture unused = collar;  // nodata declared, every pixel with data
  unused.bands = test::BandsOf(picture);
  unused.nodata = 300;
  unused.type = GDT_UInt16;
  test::WriteRaster(dir / "unused.tif", unused);
  // The project's JPEG with GDAL's mask beside it: no data left of a line.
  const std::string masked = dir / "masked.jpg";
  std::filesystem::copy_file(kExample, masked);
  ValidityPlane valid(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) valid[y][x] = x > 120 + y / 4 ? 255 : 0;
  test::WriteGdalMask(masked, valid);
  std::filesystem::create_directory(dir / "temp");

  const char* const names[] = {"shadows.bmp", "ratio.png", "mask.tif", "marks.tif"};
  for (const std::string& input : {kExample, dir / "collar.tif", dir / "unused.tif", masked}) {
    SCOPED_TRACE(input);
    const std::string outputs = " -o shadows.bmp --ratio ratio.png --mask mask.tif --marks marks.tif --scale 0,255";
    const Outcome whole = Shadowdetect(dir, "'" + input + "'" + outputs);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<test::Bytes> expected;
    for (const char* name : names) expected.push_back(test::ReadFile(dir / name));

    const Outcome striped = Shadowdetect(dir, "'" + input + "'" + outputs + " --memory 200K --temp-dir temp");
    ASSERT_EQ(striped.exitCode, 0) << striped.err;
    EXPECT_EQ(striped.err, "");  // no progress when stderr is no terminal
    for (std::size_t i = 0; i < std::size(names); ++i)
      EXPECT_EQ(test::ReadFile(dir / names[i]), expected[i]) << names[i];
    EXPECT_TRUE(std::filesystem::is_empty(dir / "temp"));
    if (input == masked) {
      geo::RasterOptions gray;
      gray.bands = std::array<int, 3>{1, 1, 1};
      EXPECT_TRUE(geo::LoadGeoPicture(dir / "mask.tif", gray).valid == valid);
    }
  }

  // A tall raster analysed two stripes at once with its planes in memory,
  // each stripe reading its rows through a dataset of its own.
  test::RasterFixture tall = collar;
  tall.height = 1200;
  for (auto& band : tall.bands) band = [band](int x, int y) { return band(x, y % 500); };
  test::WriteRaster(dir / "tall.tif", tall);
  const std::string outputs = " -o shadows.bmp --ratio ratio.png --mask mask.tif --marks marks.tif";
  ASSERT_EQ(Shadowdetect(dir, "tall.tif" + outputs).exitCode, 0);
  std::vector<test::Bytes> expected;
  for (const char* name : names) expected.push_back(test::ReadFile(dir / name));
  const Outcome atOnce = Shadowdetect(dir, "tall.tif" + outputs + " --memory 12M --threads 4 --verbose");
  ASSERT_EQ(atOnce.exitCode, 0) << atOnce.err;
  EXPECT_NE(atOnce.err.find(" 2 at once; in memory "), std::string::npos) << atOnce.err;
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(test::ReadFile(dir / names[i]), expected[i]) << names[i];

  // The outputs that need the whole picture say so, and nothing is written.
  const Outcome polygons = Shadowdetect(dir, "'" + kExample + "' --polygons p.gpkg --memory 200K");
  EXPECT_EQ(polygons.exitCode, 1);
  EXPECT_NE(polygons.err.find("needs 162.9 MB for --polygons and the compensation, more than the memory budget of "
                              "200.0 KB (see --memory)"),
            std::string::npos)
      << polygons.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.gpkg"));
}

// The automatic map of samples wider than a byte is told as the option that
// gives it again, for the next tile of the same flight, and the run given it
// writes the same files.
TEST(Shadowdetect, TellsTheAutomaticScaleReadyToReuse) {
  test::TempDir dir;
  const Bitmap picture = LoadPicture(kExample);
  test::RasterFixture wide;
  wide.width = picture.Width();
  wide.height = picture.Height();
  wide.bands = test::BandsOf(picture, 13.7);
  wide.type = GDT_UInt16;
  test::WriteRaster(dir / "wide.tif", wide);

  const Outcome whole = Shadowdetect(dir, "wide.tif --mask whole.tif");
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string prefix = "wide.tif: --scale ";
  ASSERT_EQ(whole.err.rfind(prefix, 0), 0u) << whole.err;
  EXPECT_EQ(whole.err.substr(whole.err.find(" (")), " (the 0.1 % and 99.9 % points of its samples)\n");
  const std::string scale = whole.err.substr(prefix.size(), whole.err.find(" (") - prefix.size());

  const Outcome given = Shadowdetect(dir, "wide.tif --mask given.tif --scale " + scale);
  ASSERT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(given.err, "");
  EXPECT_EQ(test::ReadFile(dir / "given.tif"), test::ReadFile(dir / "whole.tif"));
  EXPECT_EQ(Shadowdetect(dir, "wide.tif --mask quiet.tif --quiet").err, "");
  // In stripes too.
  const Outcome striped = Shadowdetect(dir, "wide.tif --mask striped.tif --memory 200K");
  ASSERT_EQ(striped.exitCode, 0) << striped.err;
  EXPECT_EQ(striped.err, whole.err);
  EXPECT_EQ(test::ReadFile(dir / "striped.tif"), test::ReadFile(dir / "whole.tif"));
  // Each picture of a batch tells its own.
  std::filesystem::copy_file(dir / "wide.tif", dir / "again.tif");
  const Outcome batch = Shadowdetect(dir, "--out-dir out --mask wide.tif again.tif");
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(batch.err, whole.err + "again" + whole.err.substr(std::string("wide").size()));
  // Bytes have no map to tell.
  EXPECT_EQ(Shadowdetect(dir, "'" + kExample + "' --mask bytes.tif").err, "");
}

// --verbose tells how the picture used the memory budget: whole, or in
// stripes with where their planes went and each pass's time.
TEST(Shadowdetect, VerboseTellsThePlanAndThePasses) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "temp");
  const struct {
    const char* options;
    std::vector<std::string> lines;  // beginnings of the lines told, in order
  } cases[] = {
      {"", {"aerial_school_500x500.jpg: memory budget ", "analysed whole (up to "}},
      {"--memory 2M --temp-dir temp",
       {"aerial_school_500x500.jpg: memory budget 2.0 MB: ", "  Counting ratios", "  Mapping ratios",
        "  Finishing files", "  temporary files written: "}},
      {"--memory 200K --temp-dir temp", {"in temporary files "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome run = Shadowdetect(dir, "'" + kExample + "' --mask m.tif --quiet --verbose " + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = run.err.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in\n" << run.err;
    }
  }
  EXPECT_EQ(Shadowdetect(dir, "'" + kExample + "' --mask m.tif --quiet").err, "");
}

// A picture libjpeg decodes only with a warning (the rest gray) is refused
// as any unreadable one, whole or read in stripes while it is analysed:
// nothing is written.
TEST(Shadowdetect, ADamagedPictureIsRefusedAndWritesNothing) {
  test::TempDir dir;
  const test::Bytes example = test::ReadFile(kExample);
  test::WriteFile(dir / "cut.jpg", test::Bytes(example.begin(), example.begin() + example.size() * 6 / 10));
  std::filesystem::create_directory(dir / "temp");
  for (const std::string memory : {"", " --memory 200K --temp-dir temp"}) {
    SCOPED_TRACE(memory);
    const Outcome run = Shadowdetect(dir, "cut.jpg -o shadows.bmp --mask mask.tif --marks marks.png" + memory);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "shadowdetect: cut.jpg: JPEG error #" + std::to_string(JWRN_JPEG_EOF) + "\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"cut.jpg", "temp"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "temp"));
  }
}

// Ctrl+C stops a run between two stripes and leaves nothing behind.
TEST(Shadowdetect, InterruptedRunLeavesNoFileBehind) {
  test::TempDir dir;
  geo::SaveGeoPicture(dir / "tile.tif", LoadPicture(kExample), {});
  // One tile file used 40 times gives 10,000,000 pixels from little disk space, enough work for
  // the signal to arrive while the run is still going.
  std::vector<std::string> tiles(40, "tile.tif");
  test::WriteRowMosaic(dir / "mosaic.vrt", tiles, 500, 500);
  std::filesystem::create_directory(dir / "temp");
  // Interrupted once the result files are being written (their hidden
  // staging files exist), however long the start takes on a busy machine.
  const Outcome run = Shadowdetect(
      dir, "--version >/dev/null && { '" SD_SHADOWDETECT
           "' mosaic.vrt -o shadows.tif --mask mask.bmp --memory 1M --temp-dir temp & pid=$!; "
           "until ls -A | grep -q '^\\.'; do kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
           "kill -INT $pid; wait $pid; }");
  // 130 is 128 plus 2, the number of SIGINT, passed on by the shell's wait. A shell without job
  // control starts background commands with SIGINT ignored, so the program stops here only because
  // it sets a handler itself.
  EXPECT_EQ(run.exitCode, 130) << run.err;
  // The redirection covers the whole brace group, so a complaint from kill or wait would show up
  // here too.
  EXPECT_EQ(run.err, "shadowdetect: mosaic.vrt: Interrupted\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"mosaic.vrt", "temp", "tile.tif"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "temp"));
}

// A picture whose temporary planes cannot fit is refused before any work.
TEST(Shadowdetect, RefusesAPictureWhoseStripesCannotFitTheTemporaryFolder) {
  test::TempDir dir;
  const Bitmap picture = LoadPicture(kExample);
  geo::SaveGeoPicture(dir / "tile.tif", picture, {});
  // 2,000,000 x 2,000,000 pixels of one tile: 25.5 TB of temporary planes.
  std::string vrt = "<VRTDataset rasterXSize=\"2000000\" rasterYSize=\"2000000\">\n";
  // Each band refers to the same small tile, so the file stays tiny while its header declares the
  // huge size.
  for (int band = 1; band <= 3; ++band) {
    vrt += "<VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(band) +
           "\"><SimpleSource><SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename><SourceBand>" +
           std::to_string(band) + "</SourceBand></SimpleSource></VRTRasterBand>\n";
  }
  vrt += "</VRTDataset>\n";
  test::WriteFile(dir / "huge.vrt", test::Bytes(vrt.begin(), vrt.end()));
  const Outcome run = Shadowdetect(dir, "huge.vrt --mask mask.tif --temp-dir .");
  EXPECT_EQ(run.exitCode, 1);
  // rfind with position 0 tests for a prefix. The text between this prefix and the ending checked
  // below gives the free space, which differs between machines.
  EXPECT_EQ(run.err.rfind("shadowdetect: huge.vrt: needs 25.5 TB of temporary space in ., ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" are free (see --temp-dir)\n"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "mask.tif"));
}

TEST(Shadowdetect, GeoreferencedInputsGiveGeoreferencedResults) {
  test::TempDir dir;
  const Bitmap picture = LoadPicture(kExample);
  geo::SaveGeoPicture(dir / "ortho.tif", picture, test::EstonianGrid());
  SavePicture(dir / "tile.jpg", picture);
  geo::WriteWorldFile(dir / "tile.jpg", test::EstonianGrid());

  // One output is enough; none is compulsory.
  const Outcome maskOnly = Shadowdetect(dir, "ortho.tif --mask mask.tif");
  ASSERT_EQ(maskOnly.exitCode, 0) << maskOnly.err;
  EXPECT_EQ(geo::GeoreferenceOfFile(dir / "mask.tif"), test::EstonianGrid());

  // A folder of results: GeoTIFF for a georeferenced input, as --format asks
  // otherwise, with world files beside the other formats.
  const Outcome batch = Shadowdetect(dir, "--out-dir out --mask --polygons ortho.tif tile.jpg");
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(test::TempDir::NamesIn(dir / "out"),
            (std::vector<std::string>{"ortho.mask.tif", "ortho.shadows.gpkg", "ortho.shadows.tif", "tile.mask.tif",
                                      "tile.shadows.gpkg", "tile.shadows.tif"}));
  const Outcome png = Shadowdetect(dir, "--out-dir png --format png ortho.tif");
  ASSERT_EQ(png.exitCode, 0) << png.err;
  EXPECT_EQ(test::TempDir::NamesIn(dir / "png"),
            (std::vector<std::string>{"ortho.shadows.pgw", "ortho.shadows.png", "ortho.shadows.png.aux.xml"}));

  // A raster that is no colour picture: its reason, exit 1, nothing written.
  test::RasterFixture twoBands;
  twoBands.bands = {[](int, int) { return 1; }, [](int, int) { return 2; }};
  test::WriteRaster(dir / "two.tif", twoBands);
  const Outcome refused = Shadowdetect(dir, "two.tif -o two.shadows.tif --mask two.mask.bmp");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "shadowdetect: two.tif: Cannot read file two.tif: the raster has 2 bands; a colour picture "
                         "needs three (red, green and blue)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "two.shadows.tif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "two.mask.bmp"));
}

// GDAL (and the hundred libraries it needs) is loaded only when a file
// needs it: here a world file beside the picture.
TEST(Shadowdetect, LoadsGdalOnlyForTheFilesThatNeedIt) {
  test::TempDir dir;
  const Bitmap picture = LoadPicture(kExample);
  SavePicture(dir / "plain.jpg", picture);
  SavePicture(dir / "tile.jpg", picture);
  geo::WriteWorldFile(dir / "tile.jpg", test::EstonianGrid());
  const auto loadsGdal = [&](const std::string& args) {
    // LD_DEBUG=files makes the glibc loader report the libraries it loads on stderr, so here err
    // holds that trace and can't be expected to be empty.
    const Outcome run = Shadowdetect(dir, args, "LD_DEBUG=files");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.err.find("libgdal") != std::string::npos;
  };
  EXPECT_FALSE(loadsGdal("plain.jpg -o plain.bmp --mask plain.png --ratio plain.ratio.jpg"));
  EXPECT_TRUE(loadsGdal("tile.jpg -o tile.bmp"));
  // The input has no world file this time; the TIFF output by itself is what calls for GDAL.
  EXPECT_TRUE(loadsGdal("plain.jpg --mask plain.tif"));
}

TEST(Shadowdetect, WritesTheCompensationWithItsEdgesAndDetail) {
  test::TempDir dir;
  const Outcome run =
      Shadowdetect(dir, "--out-dir out --marks --compensated --edges --detail --ring-width 4 '" + kExample + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string stem = dir / "out/aerial_school_500x500";
  const Bitmap original = LoadPicture(kExample);
  BytePlane marks(500, 500);
  const Bitmap markPicture = LoadPicture(stem + ".marks.bmp");
  for (int y = 0; y < 500; ++y) std::copy_n(markPicture.Row(y), 500, marks.Row(y));
  CompensationOptions options;
  // Must equal the --ring-width given above, or the library call would measure other rings than
  // the program did.
  options.ringWidth = 4;
  // The expected pictures are computed from the marks the program wrote, so this compares the
  // compensation alone, not the detection. BMP keeps pixels exactly, which allows testing for
  // equality.
  const CompensationResult expected = Compensate(original, marks, options);
  EXPECT_EQ(LoadPicture(stem + ".compensated.bmp"), expected.compensated);
  EXPECT_EQ(LoadPicture(stem + ".edges.bmp"), expected.edges);
  EXPECT_EQ(LoadPicture(stem + ".detail.bmp"), expected.detail);
  // Guards against a compensation that does nothing, which would pass the comparisons above.
  EXPECT_NE(expected.compensated, original);
}

// A gray mask of one row.
Bitmap MaskRow(std::vector<std::uint8_t> levels) {
  Bitmap mask(static_cast<int>(levels.size()), 1, PixelFormat::Indexed8);
  std::copy(levels.begin(), levels.end(), mask.Row(0));
  return mask;
}

TEST(ShadowdetectEval, ScoresExistingMasksAndLeavesOutPicturesWithoutAGoodMask) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "gt");
  std::filesystem::create_directories(dir / "pred");
  SavePicture(dir / "gt/a_mask.png", MaskRow({255, 255, 0, 0}));
  // A PGM of 4 x 1 pixels whose largest level is 1, so a sample of 1 is full white and has to
  // count as shadow although its raw value is tiny.
  test::WriteFile(dir / "gt/b_mask.pgm", {'P', '5', ' ', '4', ' ', '1', ' ', '1', '\n', 1, 0, 0, 0});
  geo::SaveGeoPicture(dir / "gt/c_mask.tif", MaskRow({0, 255}), {});
  SavePicture(dir / "pred/a.png", MaskRow({255, 0, 0, 200}));  // TP 1 of 2, TN 1 of 2
  // The upper-case extension has to be found as well when the mask is looked up by name.
  SavePicture(dir / "pred/b.BMP", MaskRow({255, 0, 0, 0}));    // perfect
  SavePicture(dir / "pred/c.png", MaskRow({0, 255, 0}));

  // None of the pictures exists: with --pred only their names matter. The folder is dropped and
  // the suffix added, so pics/a.jpg leads to gt/a_mask.png and pred/a.png.
  const Outcome run = Shadowdetect(dir, "eval --truth gt --truth-suffix _mask --pred pred --csv out.csv "
                                        "pics/a.jpg b.jpg c.jpg d.jpg");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "shadowdetect: c.jpg: The predicted mask pred/c.png is 3 x 1 pixels, the truth mask 2 x 1\n"
            "shadowdetect: d.jpg: Cannot find the truth mask gt/d_mask.png (nor .bmp, .pgm, .jpg, .tif)\n");
  const test::Bytes csv = test::ReadFile(dir / "out.csv");
  // The ALL row pools pixels instead of averaging rows. Together a and b have 3 shadow pixels with
  // 1 missed (33.33) and 5 others with 1 wrong (20.00), and half the sum is 26.67. The mean
  // printed below is (50 + 0) / 2 = 25.
  EXPECT_EQ(std::string(csv.begin(), csv.end()),
            "picture,width,height,truth_shadow_pct,pred_shadow_pct,ber,shadow_error,nonshadow_error\n"
            "pics/a.jpg,4,1,50.00,50.00,50.00,50.00,50.00\n"
            "b.jpg,4,1,25.00,25.00,0.00,0.00,0.00\n"
            "ALL,,,37.50,37.50,26.67,33.33,20.00\n");
  EXPECT_NE(run.out.find("\nMean of the per-picture BERs: 25.00 (2 pictures)\n"), std::string::npos) << run.out;

  // Only the start of a PNG signature: the mask is found but can't be decoded, which gives another
  // message than a missing one.
  test::WriteFile(dir / "gt/a_mask.png", {0x89, 'P', 'N', 'G'});
  const Outcome broken = Shadowdetect(dir, "eval --truth gt --truth-suffix _mask --pred pred a.jpg");
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.err,
            "shadowdetect: a.jpg: Cannot read the truth mask gt/a_mask.png: PNG image is not valid: the file is cut "
            "short\n");
  EXPECT_EQ(Shadowdetect(dir, "eval --truth gt").exitCode, 2);
}

TEST(ShadowdetectEval, ScoresTheDetectionOfThePictures) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "gt");
  // The program's own mask becomes the truth, stored under the picture's name because the eval run
  // below gives no suffix.
  const Outcome own = Shadowdetect(dir, "'" + kExample + "' -o detection.png --mask gt/aerial_school_500x500.png");
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(LoadPicture(dir / "detection.png").Format(), PixelFormat::Bgr24);

  // Without --pred the program detects the shadows itself. Its result must match the earlier mask
  // at each pixel for a BER of 0.00, although that mask was made without --threads 1.
  const Outcome run = Shadowdetect(dir, "eval --truth gt --threads 1 '" + kExample + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("500x500"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nMean of the per-picture BERs: 0.00 (1 picture)\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace sd
