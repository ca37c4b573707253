// The parts of the window for daily work that need no window: the contrast
// stretch, the progress of a command, the names the saves propose, the
// status texts of the CRS, of pixels without data and of the time left, and
// the Help texts.
#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/plan.h"
#include "analysis/whole_picture.h"
#include "app/about_text.h"
#include "app/command_progress.h"
#include "app/contrast_stretch.h"
#include "app/save_names.h"
#include "app/status_text.h"
#include "compensate/compensate.h"
#include "core/error.h"
#include "tests/app/app_fixture.h"
#include "tests/geo/raster_fixtures.h"

namespace sd {
namespace {

// A gray picture holding `count` pixels of each level, one level after another.
Bitmap Levels(const std::vector<std::pair<int, int>>& counts) {
  // The counts are summed first because a Bitmap takes its width when it is made: {0, 1}, {100,
  // 99}, {200, 100} becomes one row of 200 pixels.
  int total = 0;
  for (const auto& [level, count] : counts) total += count;
  Bitmap picture(total, 1, PixelFormat::Indexed8);
  int x = 0;
  for (const auto& [level, count] : counts) {
    // x runs on from one level to the next, and since the counts add up to the width, it ends
    // exactly at the end of the row.
    for (int i = 0; i < count; ++i) picture.Row(0)[x++] = static_cast<std::uint8_t>(level);
  }
  return picture;
}

// Half a percent of 200 pixels is one pixel, so a single 0 is dropped and the range starts at 100,
// while two of them hold it at 0. Of 2000 pixels ten may go at either end, too few to shift 235 or
// 255. A picture of one level has no span to stretch and gets the whole range instead.
TEST(ContrastStretch, RangeLeavesOutHalfAPercentAtEitherEnd) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> counts;
    LevelRange range;
  } cases[] = {
      {"the pale ratio image of a school", {{235, 500}, {245, 1000}, {255, 500}}, {235, 255}},
      {"one outlier in 200 pixels is left out", {{0, 1}, {100, 99}, {200, 100}}, {100, 200}},
      {"two outliers in 200 pixels are not", {{0, 2}, {100, 98}, {200, 100}}, {0, 200}},
      {"a picture of one level is not stretched", {{128, 50}}, {0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StretchRange(Levels(c.counts)), c.range);
  }
  // Pixels without data do not count.
  const Bitmap picture = Levels({{0, 10}, {100, 45}, {200, 45}});
  // A new plane marks no pixel as having data, so only the 90 pixels from the eleventh on are set
  // to 255. The ten black ones stay out of the count; if they were counted, they would be a tenth
  // of the picture and pull the low end down to 0.
  ValidityPlane valid(picture.Width(), 1);
  std::fill_n(valid.Row(0) + 10, 90, 255);
  EXPECT_EQ(StretchRange(picture, valid), (LevelRange{100, 200}));
  // An empty picture has no levels to count and falls back to the default range, which is the
  // whole one.
  EXPECT_EQ(StretchRange(Bitmap()), LevelRange{});
}

// A level maps to (level - low) * 255 / (high - low), so 245 in 235 to 255 gives 10 * 255 / 20 =
// 127.5. Levels below the range are held at black, which is why 0 and 235 look the same.
TEST(ContrastStretch, GraysSpanTheRangeFromBlackToWhite) {
  const QList<QRgb> grays = StretchedGrays({235, 255});
  EXPECT_EQ(grays.size(), 256);
  EXPECT_EQ(grays[0], qRgb(0, 0, 0));
  EXPECT_EQ(grays[235], qRgb(0, 0, 0));
  EXPECT_EQ(grays[245], qRgb(128, 128, 128));  // 127.5 rounded up
  EXPECT_EQ(grays[255], qRgb(255, 255, 255));
  EXPECT_EQ(StretchedGrays({})[77], qRgb(77, 77, 77));  // the whole range: the levels as they are
}

TEST(CommandProgress, WeighsEachPassByItsShareOfTheTime) {
  Pass passes[2];
  passes[0].name = "First";
  // Time shares are relative weights and need not add up to 1: here First counts for 1/4 of the
  // command and Second for 3/4.
  passes[0].timeShare = 1;
  passes[1].name = "Second";
  passes[1].timeShare = 3;
  CommandProgress progress(passes);
  EXPECT_TRUE(progress.Measured());
  EXPECT_EQ(progress.Read().done, 0);
  // Nothing is done yet, so there is no pace from which to work out a time left.
  EXPECT_FALSE(progress.Read().secondsLeft);
  progress.Report("First", 1);
  EXPECT_DOUBLE_EQ(progress.Read().done, 0.25);
  EXPECT_EQ(progress.Read().pass, "First");
  // First is complete and Second is half done: (1 + 0.5 * 3) / 4 = 0.625.
  progress.Report("Second", 0.5);
  EXPECT_DOUBLE_EQ(progress.Read().done, 0.625);
  EXPECT_TRUE(progress.Read().secondsLeft);
  progress.Report("First", 0);  // a report out of order never takes the share back
  EXPECT_DOUBLE_EQ(progress.Read().done, 0.625);
  progress.Report("Elsewhere", 1);  // not one of the command's passes
  EXPECT_DOUBLE_EQ(progress.Read().done, 0.625);

  // Cancel() itself throws nothing; the next Report() does, which is how the working code gets to
  // stop.
  progress.Cancel();
  EXPECT_THROW(progress.Report("Second", 0.75), Error);
  // Without passes there are no shares to weigh, so no percentage can be told.
  EXPECT_FALSE(CommandProgress().Measured());
}

// The reports come from the analysis itself, pass by pass, as the command
// line has them; a cancelled command stops at its next pass.
TEST(CommandProgress, HearsEveryPassOfTheRatioImageAndStopsItWhenCancelled) {
  const Bitmap picture = test::ColourPicture(40, 30);
  auto progress = std::make_shared<CommandProgress>(RatioImagePasses());
  std::vector<std::string> heard;
  // The callback notes a pass when it reports exactly 1 and then hands the report on to the real
  // reporter. A pass that never reports 1, or does so twice, makes the list differ from
  // RatioImagePasses() below.
  AnalysisOptions how{.progress = [&](const std::string& pass, double done) {
    if (done == 1) heard.push_back(pass);
    CommandProgress::Reporter(progress)(pass, done);
  }};
  const RatioResult reported = RatioImage(picture, how);
  std::vector<std::string> passes;
  for (const Pass& pass : RatioImagePasses()) passes.emplace_back(pass.name);
  EXPECT_EQ(heard, passes);
  EXPECT_DOUBLE_EQ(progress->Read().done, 1);
  EXPECT_EQ(reported.ratio, RatioImage(picture).ratio);  // telling changes nothing

  auto cancelled = std::make_shared<CommandProgress>(RatioImagePasses());
  cancelled->Cancel();
  // Cancelled before the start, so the first report throws, and the error must come out through
  // RatioImage() to the caller.
  EXPECT_THROW(RatioImage(picture, AnalysisOptions{.progress = CommandProgress::Reporter(cancelled)}), Error);
}

TEST(CommandProgress, HearsEveryStageOfTheCompensationOnEitherEngine) {
  const Bitmap picture = test::ColourPicture(40, 30);
  BytePlane marks(40, 30);
  for (int y = 8; y < 20; ++y)
    for (int x = 10; x < 25; ++x) marks[y][x] = 1;  // a shadow candidate
  std::vector<std::string> stages;
  for (const CompensationStage& stage : kCompensationStages) stages.emplace_back(stage.name);
  // RunEngine() may also return the straightforward engine; the checks then just run twice on it.
  for (const Engine engine : {Engine::kStraightforward, RunEngine()}) {
    SCOPED_TRACE(EngineName(engine));
    // Each engine needs its own progress, as the share done never goes back and a reused one would
    // already stand at 1.
    auto progress = std::make_shared<CommandProgress>(std::span<const CompensationStage>(kCompensationStages));
    std::vector<std::string> heard;
    CompensationOptions options;
    options.engine = engine;
    options.progress = [&](const std::string& stage, double done) {
      if (done == 1) heard.push_back(stage);
      CommandProgress::Reporter(progress)(stage, done);
    };
    const CompensationResult reported = Compensate(picture, marks, options);
    EXPECT_EQ(heard, stages);
    EXPECT_DOUBLE_EQ(progress->Read().done, 1);
    // The options are used again, so the callback is cleared first to make this a run that reports
    // to nobody.
    options.progress = nullptr;
    EXPECT_EQ(reported.compensated, Compensate(picture, marks, options).compensated);  // telling changes nothing

    auto cancelled = std::make_shared<CommandProgress>(std::span<const CompensationStage>(kCompensationStages));
    cancelled->Cancel();
    options.progress = CommandProgress::Reporter(cancelled);
    EXPECT_THROW(Compensate(picture, marks, options), Error);
  }
}

// The numbers are the seconds spent and the seconds left; the time spent is shown only while no
// estimate exists.
TEST(StatusText, ProgressCrsAndPixelsWithoutData) {
  EXPECT_EQ(ProgressText("Smoothing", 9, 12.2), "Smoothing, 12 s left");
  EXPECT_EQ(ProgressText("Counting ratios", 2, std::nullopt), "Counting ratios, 2 s so far");

  EXPECT_EQ(CrsName(test::EstonianGrid().crs), "Estonian Coordinate System of 1997");
  // The name is that of the coordinate system itself, the first quoted one, not that of the datum
  // nested in it.
  EXPECT_EQ(CrsName(R"(GEOGCS["WGS 84",DATUM["WGS_1984"]])"), "WGS 84");
  EXPECT_EQ(CrsName(""), "");

  // The picture is left unfilled and reads as 255. In the validity plane 0 means no data and 255
  // means data, while an empty plane means that every pixel has data.
  const Bitmap picture(3, 1, PixelFormat::Indexed8);
  ValidityPlane valid(3, 1);
  valid.Row(0)[1] = 255;
  EXPECT_EQ(PixelText(picture, valid, 0, 0), "x 0, y 0: no data");
  EXPECT_EQ(PixelText(picture, valid, 1, 0), "x 1, y 0: 255");
  EXPECT_EQ(PixelText(picture, ValidityPlane(), 0, 0), "x 0, y 0: 255");
}

// Only the last extension is replaced, so tile.12.tif keeps its ".12", and a name without one,
// such as README, is kept whole.
TEST(SaveNames, ProposeTheResultBesideThePicture) {
  const struct {
    const char* picture;
    const char* result;
    const char* extension;
    SaveProposal proposal;
  } cases[] = {
      {"/data/flight 7/tile.12.tif", "mask", "tif", {"/data/flight 7", "tile.12.mask.tif"}},
      {"/data/school.jpg", "shadows", "bmp", {"/data", "school.shadows.bmp"}},
      {"/data/school.jpg", "compensated", "bmp", {"/data", "school.compensated.bmp"}},
      {"/data/README", "edges", "bmp", {"/data", "README.edges.bmp"}},
      {"", "shadows", "bmp", {"", ""}},  // before a load: the dialog's own
  };
  // A picture named from the working folder is proposed in that folder.
  EXPECT_EQ(ProposedSave("school.jpg", "shadows", "bmp").folder, std::filesystem::current_path().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const SaveProposal proposal = ProposedSave(c.picture, c.result, c.extension);
    EXPECT_EQ(proposal.folder, c.proposal.folder);
    EXPECT_EQ(proposal.name, c.proposal.name);
  }
  // A georeferenced picture gets tif whatever extension the caller passes; otherwise the passed
  // one is returned as it is.
  EXPECT_EQ(ResultExtension(true, "png"), "tif");
  EXPECT_EQ(ResultExtension(false, "png"), "png");
}

TEST(SaveNames, MaskWithoutAnExtensionGetsTheFormatOfThePicture) {
  const struct {
    const char* typed;
    bool georeferenced;
    const char* path;
  } cases[] = {
      {"/out/mask", true, "/out/mask.tif"},
      {"/out/mask", false, "/out/mask.png"},
      {"/out/mask.jpg", true, "/out/mask.jpg"},  // the user's own choice stands
      {"/out.d/mask", false, "/out.d/mask.png"},  // a dot in the folder is no extension
      {"/out/", false, "/out/"},                 // no file name: the writer says so
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPath(c.typed, c.georeferenced), c.path) << c.typed;
}

TEST(HelpTexts, AboutNamesTheVersionLibrariesLicencesAndSamples) {
  // Both versions are passed in, so the test does not depend on the Qt it is built with.
  const QString about = AboutText(QStringLiteral("0.1.0"), QStringLiteral("6.4.2"));
  for (const char* text : {"Shadow Detection 0.1.0", "Qt 6.4.2", "LGPL-3.0", "GDAL", "MIT", "libjpeg-turbo",
                           "libpng", "Estonian Land Board (Maa-amet)", "CC-BY-4.0", "CC-BY-2.0", "Apache-2.0"}) {
    EXPECT_TRUE(about.contains(QString::fromLatin1(text))) << text;
  }
}

TEST(HelpTexts, ShortcutsListEveryKeyOfTheMenusAndTheirSubmenus) {
  QMenu file(QStringLiteral("File"));
  file.addAction(QStringLiteral("Load Image"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  file.addAction(QStringLiteral("No Key"));
  // The submenu hangs in File, and only File is passed below, so its key is found only if the
  // listing descends into submenus.
  QMenu* zoom = file.addMenu(QStringLiteral("Zoom"));
  zoom->addAction(QStringLiteral("In"))->setShortcut(QKeySequence(Qt::Key_Plus));
  const QString text = ShortcutsText({&file});
  // The text is HTML, so the ">" between menu names is expected in its escaped form.
  EXPECT_TRUE(text.contains(QStringLiteral("<b>Ctrl+O</b></td><td>File &gt; Load Image")));
  EXPECT_TRUE(text.contains(QStringLiteral("<b>+</b></td><td>File &gt; Zoom &gt; In")));
  EXPECT_FALSE(text.contains(QStringLiteral("No Key")));
}

}  // namespace
}  // namespace sd
