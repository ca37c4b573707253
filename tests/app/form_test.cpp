// The main window driven through its menu items, with dialogs that answer in
// place of a user and an error display that records what it shows.
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/jobs.h"
#include "app/Unit1.h"
#include "compensate/compensate.h"
#include "core/error.h"
#include "geo/geo_writer.h"
#include "picture/picture_file.h"
#include "tests/app/app_fixture.h"
#include "tests/geo/raster_fixtures.h"

namespace sd {
namespace {

using test::AnsweredWindow;
using test::ColourPicture;

// Pane visibility as a string in this order: ImgOriginal, ImgGray, ImgRatio,
// ImgS_Detect, ImgS_Com, ImgDetail, ImgEdge; 'x' visible, '.' hidden.
std::string Visibility(const TForm1& form) {
  std::string shown;
  for (const ImagePane* pane :
       {form.ImgOriginal, form.ImgGray, form.ImgRatio, form.ImgS_Detect, form.ImgS_Com, form.ImgDetail, form.ImgEdge}) {
    // Tests the pane's own hidden flag. isVisible() would be false for every pane as long as the
    // window itself has not been shown, so it could not tell the panes apart.
    shown += pane->isHidden() ? '.' : 'x';
  }
  return shown;
}

// Joins the three enabled states into one string, so that a table row states them together and a
// mismatch prints all three.
std::string CommandStates(const TForm1& form) {
  return std::string(form.RatioImage1->isEnabled() ? "ratio on" : "ratio off") + ", " +
         (form.ShadowDetect1->isEnabled() ? "detect on" : "detect off") + ", " +
         (form.ShadowCompensate1->isEnabled() ? "compensate on" : "compensate off");
}

// An 8-bit picture with a palette of its own colours (not gray).
Bitmap EightBitPicture(int width, int height) {
  // The caller's size matters for the pixel pattern below: indices stay distinct and in range up
  // to 16 x 16 pixels.
  Bitmap picture(width, height, PixelFormat::Indexed8);
  LogicalPalette palette;
  for (int i = 0; i < 256; ++i) {
    // Entry 100, for example, is {100, 155, 50}. The first two components add up to 255, an odd
    // number, so they are never equal and no entry is a gray.
    palette.entries[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i / 2), 0};
  }
  picture.SetPalette(palette);
  for (int y = 0; y < height; ++y) {
    // At 12 x 10 the largest index is 16 * 11 + 9 = 185, which fits a byte. With y below 16 no two
    // pixels share an index, so a shifted or swapped pixel shows up in a comparison.
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = static_cast<std::uint8_t>(16 * x + y);
  }
  return picture;
}

// Compares stored bytes, not colours: in an 8-bit bitmap these are palette indices, and 255 means
// white only with the gray palette. A bitmap without rows gives true.
bool AllBytesAre(const Bitmap& bitmap, std::uint8_t value) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) {
      if (bitmap.Row(y)[i] != value) return false;
    }
  }
  return true;
}

// These texts are compared whole with what the error display recorded, final full stop included,
// so a change of wording in the window has to be repeated here.
const char* const kNoPicture = "No picture is loaded; choose Load Image first.";
const char* const kNoRatioImage = "There is no ratio image of this picture; choose Ratio Image first.";
const char* const kNoDetection = "There is no shadow detection of this picture; choose Shadow Detect first.";

// Picture files written through the picture layer into a fresh folder.
class WindowWithPictures : public ::testing::Test {
 protected:
  // The folder is checked first because both saves write into it. A failed ASSERT here also keeps
  // the test body from running.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    colour_ = ColourPicture(24, 16);
    eightBit_ = EightBitPicture(12, 10);
    SavePicture(colourPath, colour_);
    SavePicture(eightBitPath, eightBit_);
  }

  // The name may contain folders of its own; nothing is created here, the result is only a path.
  std::string PathIn(const std::string& name) const { return (folder_.path() + "/").toStdString() + name; }

  // Must stay declared above the paths: members are initialised in declaration order, and the
  // initialisers below call PathIn, which reads folder_. Its destructor removes the folder with
  // whatever a test wrote into it.
  QTemporaryDir folder_;
  const std::string colourPath = PathIn("colour.bmp");
  const std::string eightBitPath = PathIn("eight_bit.bmp");
  // SetUp writes no file of this name, so loading it has to fail.
  const std::string missingPath = PathIn("missing.jpg");
  Bitmap colour_;
  Bitmap eightBit_;
};

TEST_F(WindowWithPictures, EachCommandSetsPanesAndCommandsByTheStateTable) {
  // The two DespiteDisabled steps call the click handler directly, because a disabled action
  // ignores being triggered. Inside this test the name Compensate means the step below, not the
  // function that computes a compensation.
  enum class Step {
    LoadColour,
    LoadEightBit,
    LoadMissing,
    CancelLoad,
    Ratio,
    Detect,
    DetectDespiteDisabled,
    Compensate,
    CompensateDespiteDisabled,
    ChooseRobust,
    ChooseSpecified
  };
  using enum Step;
  // One row of the table: the steps are run in order on a new window, and the remaining fields
  // describe the window after the last step, not after each one.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* visible;  // ImgOriginal, ImgGray, ImgRatio, ImgS_Detect, ImgS_Com, ImgDetail, ImgEdge
    const char* commands;
    // Every message shown during the steps, in order; an empty list demands that none appeared.
    std::vector<std::string> errors;
  };
  // Built at run time because the path lies in a folder whose name changes from run to run.
  const std::string cannotOpen = "Cannot open file " + missingPath + ".";
  // With the Specified method, a colour load turns Ratio Image back on, while an 8-bit load leaves
  // it as it was: on right after start, off after a Ratio step. A failed load shows the original
  // pane alone but leaves the commands alone, and a cancelled one changes neither. A robust
  // detection drops the ratio image: after LoadColour, Ratio, ChooseRobust, Detect the Ratio Image
  // command is on again, and a forced default detection reports that there is none.
  const std::vector<Case> cases = {
      {"start", {}, "xxxxxxx", "ratio on, detect on, compensate off", {}},
      {"colour load", {LoadColour}, "x......", "ratio on, detect off, compensate off", {}},
      {"8-bit load right after start", {LoadEightBit}, ".x.....", "ratio on, detect off, compensate off", {}},
      {"8-bit load after Ratio Image", {LoadColour, Ratio, LoadEightBit}, ".x.....", "ratio off, detect off, compensate off", {}},
      {"Ratio Image", {LoadColour, Ratio}, "..x....", "ratio off, detect on, compensate off", {}},
      {"Shadow Detect", {LoadColour, Ratio, Detect}, "...x...", "ratio off, detect off, compensate on", {}},
      {"colour load after Shadow Detect", {LoadColour, Ratio, Detect, LoadColour}, "x......", "ratio on, detect off, compensate off", {}},
      {"Ratio Image and Shadow Detect of an 8-bit picture",
       {LoadEightBit, Ratio, Detect}, "...x...", "ratio off, detect off, compensate on", {}},
      {"failed load at start", {LoadMissing}, "x......", "ratio on, detect on, compensate off", {cannotOpen}},
      {"failed load after Ratio Image", {LoadColour, Ratio, LoadMissing}, "x......", "ratio off, detect on, compensate off", {cannotOpen}},
      {"cancelled load at start", {CancelLoad}, "xxxxxxx", "ratio on, detect on, compensate off", {}},
      {"cancelled load after Ratio Image", {LoadColour, Ratio, CancelLoad}, "..x....", "ratio off, detect on, compensate off", {}},
      {"Ratio Image with no picture", {Ratio}, "xxxxxxx", "ratio on, detect on, compensate off", {kNoPicture}},
      {"Shadow Detect with no picture", {Detect}, "xxxxxxx", "ratio on, detect on, compensate off", {kNoPicture}},
      {"Shadow Detect with the ratio image of the previous picture",
       {LoadColour, Ratio, LoadColour, DetectDespiteDisabled}, "x......", "ratio on, detect off, compensate off", {kNoRatioImage}},
      {"Shadow Compensate", {LoadColour, Ratio, Detect, Compensate}, "....x..", "ratio off, detect off, compensate on", {}},
      {"colour load after Shadow Compensate",
       {LoadColour, Ratio, Detect, Compensate, LoadColour}, "x......", "ratio on, detect off, compensate off", {}},
      {"failed load after Shadow Detect",
       {LoadColour, Ratio, Detect, LoadMissing}, "x......", "ratio off, detect off, compensate on", {cannotOpen}},
      {"Shadow Compensate with no picture", {CompensateDespiteDisabled}, "xxxxxxx", "ratio on, detect on, compensate off",
       {kNoPicture}},
      {"Shadow Compensate of a new picture",
       {LoadColour, Ratio, Detect, LoadColour, CompensateDespiteDisabled}, "x......",
       "ratio on, detect off, compensate off", {kNoDetection}},
      // The robust method detects from the picture alone.
      {"Robust chosen at start", {ChooseRobust}, "xxxxxxx", "ratio on, detect on, compensate off", {}},
      {"Robust Shadow Detect with no picture", {ChooseRobust, Detect}, "xxxxxxx", "ratio on, detect on, compensate off",
       {kNoPicture}},
      {"colour load with Robust", {ChooseRobust, LoadColour}, "x......", "ratio on, detect on, compensate off", {}},
      {"Robust chosen after a colour load", {LoadColour, ChooseRobust}, "x......", "ratio on, detect on, compensate off", {}},
      {"8-bit load with Robust", {ChooseRobust, LoadEightBit}, ".x.....", "ratio on, detect on, compensate off", {}},
      {"Robust Shadow Detect without Ratio Image",
       {ChooseRobust, LoadColour, Detect}, "...x...", "ratio on, detect off, compensate on", {}},
      {"Robust Shadow Detect of an 8-bit picture",
       {ChooseRobust, LoadEightBit, Detect}, "...x...", "ratio on, detect off, compensate on", {}},
      {"Robust Shadow Detect after Ratio Image",
       {LoadColour, Ratio, ChooseRobust, Detect}, "...x...", "ratio on, detect off, compensate on", {}},
      {"Shadow Compensate of a robust detection",
       {ChooseRobust, LoadColour, Detect, Compensate}, "....x..", "ratio on, detect off, compensate on", {}},
      {"colour load after a robust detection",
       {ChooseRobust, LoadColour, Detect, LoadColour}, "x......", "ratio on, detect on, compensate off", {}},
      // Choosing a method changes no pane, only what Shadow Detect needs.
      {"Specified chosen back after a load",
       {ChooseRobust, LoadColour, ChooseSpecified}, "x......", "ratio on, detect off, compensate off", {}},
      {"Specified chosen after a robust detection",
       {ChooseRobust, LoadColour, Detect, ChooseSpecified}, "...x...", "ratio on, detect off, compensate on", {}},
      {"default Shadow Detect after a robust one without Ratio Image",
       {LoadColour, Ratio, ChooseRobust, Detect, ChooseSpecified, DetectDespiteDisabled}, "...x...",
       "ratio on, detect off, compensate on", {kNoRatioImage}},
      {"Ratio Image and default Shadow Detect after a robust one",
       {ChooseRobust, LoadColour, Detect, ChooseSpecified, Ratio, Detect}, "...x...",
       "ratio off, detect off, compensate on", {}},
      {"Robust chosen after the default Shadow Detect",
       {LoadColour, Ratio, Detect, ChooseRobust}, "...x...", "ratio off, detect on, compensate on", {}},
      {"Specified chosen back after the default Shadow Detect",
       {LoadColour, Ratio, Detect, ChooseRobust, ChooseSpecified}, "...x...", "ratio off, detect off, compensate on", {}},
      {"Ratio Image with Robust, then Specified chosen",
       {ChooseRobust, LoadColour, Ratio, ChooseSpecified}, "..x....", "ratio off, detect on, compensate off", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each row, so no picture, chosen method or message carries over from the row
    // before.
    AnsweredWindow window;
    TForm1& form = *window.form;
    for (Step step : c.steps) {
      switch (step) {
        case LoadColour: window.Load(colourPath); break;
        case LoadEightBit: window.Load(eightBitPath); break;
        case LoadMissing: window.Load(missingPath); break;
        // An empty answer stands for the user closing the file dialog without a choice.
        case CancelLoad: window.Load(std::nullopt); break;
        case Ratio: window.Run(form.RatioImage1); break;
        case Detect: window.Run(form.ShadowDetect1); break;
        // Reaches the handler's own check for a ratio image, which the disabled menu item would
        // otherwise keep out of reach.
        case DetectDespiteDisabled: form.ShadowDetect1Click(form.ShadowDetect1); break;
        case Compensate: window.Run(form.ShadowCompensate1); break;
        case CompensateDespiteDisabled: form.ShadowCompensate1Click(form.ShadowCompensate1); break;
        case ChooseRobust: form.RobustMethod1->trigger(); break;
        case ChooseSpecified: form.SpecifiedMethod1->trigger(); break;
      }
    }
    EXPECT_EQ(Visibility(form), c.visible);
    EXPECT_EQ(CommandStates(form), c.commands);
    EXPECT_EQ(window.errors->shown, c.errors);
    // The override cursor belongs to the whole application, not to the window. One left behind by
    // a failing step would also still be there for the next row, so it is checked after each.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// The failed load does bring the original pane to the front, as the state table shows, but the
// picture, its size and the working panes must survive it.
TEST_F(WindowWithPictures, FailedLoadKeepsThePreviousPictureAndItsSize) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  window.Load(colourPath);
  // Held by value: a reference to the pane's own bitmap could end up being compared with itself in
  // the last line.
  const Bitmap compensation = form.ImgS_Com->Picture();
  window.Load(missingPath);

  EXPECT_EQ(window.errors->shown, std::vector<std::string>{"Cannot open file " + missingPath + "."});
  // The wait cursor has to be gone by the time the message appears, not merely after the load has
  // returned, since the user must then answer the message.
  EXPECT_FALSE(window.errors->waitCursorWhileShown);
  EXPECT_EQ(form.ImgOriginal->Picture(), colour_);
  EXPECT_EQ(form.State().ImageWidth, 24);
  EXPECT_EQ(form.State().ImageHeight, 16);
  EXPECT_EQ(form.ImgS_Com->Picture(), compensation);
}

TEST_F(WindowWithPictures, CancelledLoadReadsNothingAndChangesNothing) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  window.Load(colourPath);
  window.Load(std::nullopt);
  // Two openings prove that the second load really asked for a file and was refused one, rather
  // than returning before the dialog.
  EXPECT_EQ(window.open->shown, 2);
  EXPECT_TRUE(window.errors->shown.empty());
  EXPECT_EQ(form.ImgOriginal->Picture(), colour_);
  EXPECT_EQ(Visibility(form), "x......");
}

TEST_F(WindowWithPictures, LoadPreparesWhiteWorkingPanesOfThePictureSize) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  window.Load(colourPath);
  EXPECT_EQ(form.State().ImageWidth, 24);
  EXPECT_EQ(form.State().ImageHeight, 16);
  // ImgOriginal is left out because it holds the loaded picture. The formats differ by pane:
  // detection and compensation are in colour, the other four have one byte per pixel.
  const struct {
    const ImagePane* pane;
    PixelFormat format;
  } panes[] = {{form.ImgGray, PixelFormat::Indexed8},    {form.ImgRatio, PixelFormat::Indexed8},
               {form.ImgS_Detect, PixelFormat::Bgr24},   {form.ImgS_Com, PixelFormat::Bgr24},
               {form.ImgEdge, PixelFormat::Indexed8},    {form.ImgDetail, PixelFormat::Indexed8}};
  for (const auto& p : panes) {
    SCOPED_TRACE(p.pane->objectName().toStdString());
    EXPECT_EQ(p.pane->Picture(), Bitmap(24, 16, p.format));  // white, gray palette for 8-bit
    // One widget pixel for each picture pixel: a small picture is not enlarged to fill the window.
    EXPECT_EQ(p.pane->size(), QSize(24, 16));
    EXPECT_EQ(p.pane->pos(), form.ImgOriginal->pos());  // the panes stay stacked
  }
}

TEST_F(WindowWithPictures, EightBitPictureIsShownWithItsOwnPaletteAndLaterCroppedOrWidened) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  window.Load(eightBitPath);
  // An 8-bit load puts the picture into both panes, so the gray pane starts with a palette that is
  // not gray.
  EXPECT_EQ(form.ImgGray->Picture(), form.ImgOriginal->Picture());
  EXPECT_EQ(form.ImgGray->Picture().Palette(), eightBit_.Palette());

  // A larger colour picture widens the gray pane with white and gives it the
  // gray palette; the 12 x 10 pixels it shares with the old size stay.
  window.Load(colourPath);
  // Taken after the second load, so it refers to the pane's contents as that load left them.
  const Bitmap& gray = form.ImgGray->Picture();
  // Both sizes are asserted, not just expected, because the loop below reads 16 rows of 24 pixels
  // and must not run past a smaller bitmap.
  ASSERT_EQ(gray.Width(), 24);
  ASSERT_EQ(gray.Height(), 16);
  EXPECT_EQ(gray.Palette(), MakeGrayPalette());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      // The stored index stays although the palette changes: pixel (11, 9) is still 16 * 11 + 9 =
      // 185, while (12, 9) lies outside the old width and is 255.
      const int expected = x < 12 && y < 10 ? eightBit_.Row(y)[x] : 255;
      ASSERT_EQ(gray.Row(y)[x], expected) << x << ", " << y;
    }
  }
}

TEST_F(WindowWithPictures, SaveCommandsWriteTheirPaneInItsFormatAndChangeNothing) {
  const struct {
    // A pointer to member, so the table can be written before any window exists; each pass applies
    // it to its own window.
    QAction* TForm1::*command;
    const char* name;
    PixelFormat format;  // as read back from the BMP file
  } cases[] = {
      {&TForm1::SaveImage1, "detection", PixelFormat::Bgr24},
      {&TForm1::SaveCompensationImage1, "compensation", PixelFormat::Bgr24},
      {&TForm1::SaveEdgeImage1, "edge", PixelFormat::Indexed8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweredWindow window;
    TForm1& form = *window.form;
    window.Load(colourPath);
    // Panes and commands are recorded after the load and before the saves, so the later comparison
    // covers the effect of the saves alone.
    const std::string before = Visibility(form) + CommandStates(form);
    const std::string bmp = PathIn(std::string(c.name) + ".bmp");
    const std::string jpeg = PathIn(std::string(c.name) + ".jpg");
    // The same command is answered with two names, and the extension decides the file format.
    window.Save(form.*c.command, bmp);
    window.Save(form.*c.command, jpeg);
    // The message after << is evaluated only when the assertion fails, and then the list has a
    // first element.
    ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
    EXPECT_EQ(Visibility(form) + CommandStates(form), before);

    // Before detection every saved pane is white, of the picture's size.
    EXPECT_EQ(LoadPicture(bmp), Bitmap(24, 16, c.format));
    const Bitmap fromJpeg = LoadPicture(jpeg);
    EXPECT_EQ(fromJpeg.Format(), PixelFormat::Bgr24);  // an 8-bit pane too gives three components
    EXPECT_EQ(fromJpeg.Width(), 24);
    EXPECT_EQ(fromJpeg.Height(), 16);
    // JPEG loses detail, but a uniformly white picture comes back exact, so its bytes can be
    // compared without a tolerance.
    EXPECT_TRUE(AllBytesAre(fromJpeg, 255));
  }
}

TEST_F(WindowWithPictures, SaveImageWritesTheDetectionResult) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  window.Load(colourPath);
  // The default method needs the ratio image, so this has to come before Shadow Detect.
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
  // Without this check the test could pass on a pane that is still white, which would not show
  // that a detection result reaches the file.
  ASSERT_FALSE(AllBytesAre(form.ImgS_Detect->Picture(), 255));

  const std::string path = PathIn("result.bmp");
  window.Save(form.SaveImage1, path);
  // BMP keeps the pixels exactly, so the file is compared with the pane by plain equality.
  EXPECT_EQ(LoadPicture(path), form.ImgS_Detect->Picture());
}

TEST_F(WindowWithPictures, ShadowCompensatePaintsThePanesThatTheSavesAndTheDialogsShow) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  TCompareDlg compare;
  TDetailDlg detail;
  // The Compare and Detail commands further down open these two dialogs, so they are attached
  // before either is triggered.
  form.AttachDialogs(&compare, &detail);
  window.Load(colourPath);
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  // Until the compensation runs, its three panes stay white.
  EXPECT_EQ(form.ImgS_Com->Picture(), Bitmap(24, 16, PixelFormat::Bgr24));
  EXPECT_EQ(form.ImgEdge->Picture(), Bitmap(24, 16, PixelFormat::Indexed8));
  EXPECT_EQ(form.ImgDetail->Picture(), Bitmap(24, 16, PixelFormat::Indexed8));

  window.Run(form.ShadowCompensate1);
  ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
  // The expected result is computed here from the fixture's picture and the marks the window kept
  // from its detection. The panes are thus compared with the analysis itself, not with each other.
  const CompensationResult expected = Compensate(colour_, form.State().marks);
  EXPECT_EQ(form.ImgS_Com->Picture(), expected.compensated);
  EXPECT_EQ(form.ImgEdge->Picture(), expected.edges);
  EXPECT_EQ(form.ImgDetail->Picture(), expected.detail);
  EXPECT_NE(expected.compensated, colour_);  // the dark block is lifted

  window.Save(form.SaveCompensationImage1, PathIn("compensation.bmp"));
  window.Save(form.SaveEdgeImage1, PathIn("edge.bmp"));
  EXPECT_EQ(LoadPicture(PathIn("compensation.bmp")), expected.compensated);
  EXPECT_EQ(LoadPicture(PathIn("edge.bmp")), expected.edges);

  form.Compare1->trigger();
  EXPECT_TRUE(compare.isVisible());
  const ImagePane* shown[] = {compare.Image1, compare.Image2, compare.Image3, compare.Image4};
  // In the order of the dialog's four images: original, ratio, detection, compensation.
  const ImagePane* panes[] = {form.ImgOriginal, form.ImgRatio, form.ImgS_Detect, form.ImgS_Com};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shown[i]->Picture(), panes[i]->Picture()) << i;
    // The width limits the scale, as 265 / 24 is less than 249 / 16. The height is 16 * 265 / 24 =
    // 176.7, cut to 176, and centring leaves (249 - 176) / 2 = 36.5 above it, cut to 36.
    EXPECT_EQ(shown[i]->DrawnRect(), QRect(0, 36, 265, 176)) << i;  // 24 x 16 fitted into 265 x 249
  }
  form.Detail1->trigger();
  EXPECT_TRUE(detail.isVisible());
  EXPECT_EQ(detail.Image1->Picture(), expected.detail);
  // The same fit at a width of 449: the height is 449 * 16 / 24 = 299.3, cut to 299, with 51
  // pixels left above the picture.
  EXPECT_EQ(detail.Image1->DrawnRect(), QRect(0, 51, 449, 299));
  EXPECT_TRUE(window.errors->shown.empty());
}

TEST_F(WindowWithPictures, SaveThatCannotRunWritesNothing) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  const std::string path = PathIn("early.jpg");

  // Before any load there is no picture to write: a message, no dialog, no file.
  window.Save(form.SaveEdgeImage1, path);
  // The check for a picture comes before the dialog, so the user is not asked for a name that
  // could not be used.
  EXPECT_EQ(window.save->shown, 0);
  EXPECT_EQ(window.errors->shown, std::vector<std::string>{kNoPicture});

  window.Load(colourPath);
  // Drops the message of the first save, so that the checks below see only what the later saves
  // report.
  window.errors->shown.clear();
  window.Save(form.SaveImage1, std::nullopt);  // cancelled
  EXPECT_TRUE(window.errors->shown.empty());

  // The parent folders do not exist, and a save is expected to report that instead of creating
  // them.
  const std::string unwritable = PathIn("no/such/folder/result.bmp");
  window.Save(form.SaveImage1, unwritable);
  EXPECT_EQ(window.errors->shown, std::vector<std::string>{"Cannot create file " + unwritable + "."});
  EXPECT_EQ(Visibility(form), "x......");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Counts the entries of the folder, so a folder created on the way to the unwritable name or a
  // stray file under any other name is noticed too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path().toStdString()),
                          std::filesystem::directory_iterator()),
            2);  // only the two pictures the fixture wrote
}

TEST_F(WindowWithPictures, LargePictureBringsUpScrollBars) {
  const std::string path = PathIn("large.bmp");
  SavePicture(path, ColourPicture(900, 700));
  AnsweredWindow window;
  TForm1& form = *window.form;
  // A scroll bar counts as visible only inside a shown window, and the pending events must be
  // handled before its state is settled. The same wait follows each later change.
  form.show();
  QApplication::processEvents();
  EXPECT_FALSE(form.ClientArea()->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(form.ClientArea()->verticalScrollBar()->isVisible());

  // It opens fitted into the window; at 100 % it reaches beyond it.
  window.Load(path);
  QApplication::processEvents();
  // Fitting has to shrink the 900 x 700 picture, which is why no scroll bar is needed yet.
  EXPECT_LT(form.Zoom(), 1);
  EXPECT_FALSE(form.ClientArea()->horizontalScrollBar()->isVisible());
  form.ActualSize1->trigger();
  QApplication::processEvents();
  // At 100 % the pane has the picture's own size and begins at the margin, 32 from the left and 24
  // from the top.
  EXPECT_EQ(form.ImgOriginal->geometry(), QRect(32, 24, 900, 700));
  EXPECT_TRUE(form.ClientArea()->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(form.ClientArea()->verticalScrollBar()->isVisible());
  // The margin is kept on the far side too.
  EXPECT_EQ(form.ClientArea()->horizontalScrollBar()->maximum(), 32 + 900 + 32 - form.ClientArea()->viewport()->width());
}

TEST(Window, StartsWithSevenEmptyStackedPanesAtTheDesignedPlace) {
  AnsweredWindow window;
  const TForm1& form = *window.form;
  EXPECT_EQ(form.windowTitle(), "Shadow Detection");
  EXPECT_EQ(form.pos(), QPoint(299, 201));
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_EQ(form.State().ImageWidth, 0);
  EXPECT_EQ(form.State().ImageHeight, 0);

  const auto panes = form.PanesInDrawingOrder();
  // The order of a parent's child list is the stacking order, so positions in it can stand for
  // what covers what.
  const QObjectList stacking = panes[0]->parentWidget()->children();  // later children are drawn on top
  // Drawing order, which differs from the order of the letters in Visibility().
  const char* const names[] = {"ImgOriginal", "ImgS_Detect", "ImgS_Com", "ImgGray", "ImgRatio", "ImgDetail", "ImgEdge"};
  for (std::size_t i = 0; i < panes.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(panes[i]->objectName(), names[i]);
    // A pane sizes itself to its picture, but without one it keeps the designed rectangle.
    EXPECT_EQ(panes[i]->geometry(), QRect(32, 24, 401, 345));
    EXPECT_TRUE(panes[i]->Picture().Empty());
    EXPECT_TRUE(panes[i]->AutoSize());
    if (i > 0) {
      // Comparing neighbours is enough to prove the whole order, and other children may lie
      // between the panes without failing the test.
      EXPECT_LT(stacking.indexOf(panes[i - 1]), stacking.indexOf(panes[i]));
    }
  }
  EXPECT_EQ(Visibility(form), "xxxxxxx");
  EXPECT_EQ(CommandStates(form), "ratio on, detect on, compensate off");
}

TEST(Window, MenuHoldsTheCommandsInOrderWithTheirKeys) {
  AnsweredWindow window;
  const TForm1& form = *window.form;
  // Turns a menu into a list of texts with "-" for a separator. The check for access letters sits
  // in here, so it covers each menu that is passed in.
  auto captions = [](const QList<QAction*>& items) {
    std::vector<std::string> texts;
    for (const QAction* item : items) {
      texts.push_back(item->isSeparator() ? "-" : item->text().toStdString());
      EXPECT_FALSE(item->text().contains('&'));  // no access letter
    }
    return texts;
  };
  EXPECT_EQ(captions(form.MainMenu1->actions()),
            (std::vector<std::string>{"File", "Ratio Image", "Shadow Detect", "Shadow Compensate", "View", "Help"}));
  EXPECT_EQ(captions(form.View1->actions()),
            (std::vector<std::string>{"Compare", "Detail", "-", "Show Original", "Show Ratio Image", "Show Detection",
                                      "Show Compensation", "Stretch Contrast", "Shadow Overlay", "Overlay Opacity",
                                      "-", "Fit to Window", "100 %", "Zoom In", "Zoom Out", "-",
                                      "Detection Method"}));
  EXPECT_EQ(captions(form.Help1->actions()),
            (std::vector<std::string>{"Keyboard Shortcuts", "About Shadow Detection"}));
  EXPECT_EQ(captions(form.OverlayOpacity1->actions()), (std::vector<std::string>{"25 %", "50 %", "75 %", "100 %"}));
  EXPECT_EQ(captions(form.DetectionMethod1->actions()), (std::vector<std::string>{"Specified", "Robust"}));
  EXPECT_EQ(captions(form.File1->actions()),
            (std::vector<std::string>{"Load Image", "Save Image", "Save Compensation Image", "Save Edge Image",
                                      "Save Shadow Mask...", "-", "Close"}));
  // The processing commands and the other saves have no key.
  for (const QAction* item : QList<QAction*>{form.RatioImage1, form.ShadowDetect1, form.ShadowCompensate1,
                                             form.SaveCompensationImage1, form.SaveEdgeImage1, form.SaveShadowMask1,
                                             form.Compare1, form.Detail1, form.About1} +
                                 form.DetectionMethod1->actions()) {
    // The two detection methods are appended to the list above, so they are checked for a key as
    // well.
    EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
  }
  const std::pair<const QAction*, const char*> keys[] = {
      {form.LoadImage1, "Ctrl+O"},     {form.SaveImage1, "Ctrl+S"},      {form.Close1, "Ctrl+Q"},
      {form.ShowOriginal1, "1"},       {form.ShowRatio1, "2"},           {form.ShowDetection1, "3"},
      {form.ShowCompensation1, "4"},   {form.StretchContrast1, "C"},     {form.ShadowOverlay1, "O"},
      {form.FitToWindow1, "Ctrl+0"},   {form.ActualSize1, "Ctrl+1"},     {form.ZoomIn1, "Ctrl++"},
      {form.ZoomOut1, "Ctrl+-"},       {form.KeyboardShortcuts1, "F1"}};
  // toString() gives the portable spelling by default, so the expected texts do not depend on the
  // platform's key names.
  for (const auto& [item, key] : keys) EXPECT_EQ(item->shortcut().toString().toStdString(), key);
  EXPECT_EQ(form.MainMenu1->actions().front(), form.File1->menuAction());
  // The processing commands sit on the menu bar as plain actions without a submenu, so one click
  // runs them.
  EXPECT_EQ(form.RatioImage1->menu(), nullptr);
  EXPECT_EQ(form.ShadowDetect1->menu(), nullptr);
  EXPECT_EQ(form.ShadowCompensate1->menu(), nullptr);
}

TEST(Window, DetectionMethodsAreExclusiveWithSpecifiedCheckedAtStart) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  // Joins the names of the checked items: both checked would give "specifiedrobust" and none an
  // empty string, so a single comparison also proves that the choice is exclusive.
  auto checked = [&] {
    return std::string(form.SpecifiedMethod1->isChecked() ? "specified" : "") +
           (form.RobustMethod1->isChecked() ? "robust" : "");
  };
  EXPECT_EQ(form.MethodGroup1->actions(), (QList<QAction*>{form.SpecifiedMethod1, form.RobustMethod1}));
  EXPECT_EQ(checked(), "specified");
  // The item called Specified selects the hue ratio method.
  EXPECT_EQ(form.Method(), DetectionMethod::kHueRatio);
  const struct {
    QAction* TForm1::*item;
    const char* checked;
    DetectionMethod method;
  } choices[] = {{&TForm1::RobustMethod1, "robust", DetectionMethod::kRobust},
                 {&TForm1::RobustMethod1, "robust", DetectionMethod::kRobust},  // a checked item stays checked
                 {&TForm1::SpecifiedMethod1, "specified", DetectionMethod::kHueRatio}};
  // The rows build on each other in one window: the second triggers an item that the first has
  // already checked, and the third goes back to the start.
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.checked);
    (form.*choice.item)->trigger();
    EXPECT_EQ(checked(), choice.checked);
    EXPECT_EQ(form.Method(), choice.method);
  }
}

TEST(Window, ClickingRatioImageOnTheMenuBarRunsItAndCloseEndsTheWindow) {
  AnsweredWindow window;
  TForm1& form = *window.form;
  form.show();
  // The click below goes to a position on the menu bar, so the window has to be on screen with its
  // layout done first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.MainMenu1, Qt::LeftButton, {}, form.MainMenu1->actionGeometry(form.RatioImage1).center());
  // With no picture loaded, the message is the sign that the click ran the command and did not
  // just open something.
  EXPECT_EQ(window.errors->shown, std::vector<std::string>{kNoPicture});

  form.Close1->trigger();
  EXPECT_FALSE(form.isVisible());
}

// A GeoTIFF opens like any picture; its pixels without data stay out of the
// analysis exactly as on the command line.
TEST(WindowWithRasters, GeoTiffWithoutDataAroundItAnalysesAsTheCommandLine) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/framed.tif";
  const Bitmap picture = LoadPicture(std::string(SD_SOURCE_DIR) + "/examples/aerial_school_500x500.jpg");
  ValidityPlane valid(picture.Width(), picture.Height());
  // Marks only the inside as data and leaves a frame 40 pixels wide at the plane's initial value.
  // A 500 x 500 picture gets 500 - 80 = 420 marked pixels in each of the rows 40 to 459.
  for (int y = 40; y < picture.Height() - 40; ++y) std::fill_n(valid.Row(y) + 40, picture.Width() - 80, 255);
  geo::SaveGeoPicture(path, picture, test::EstonianGrid(), valid);

  AnsweredWindow window;
  TForm1& form = *window.form;
  window.Load(path);
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
  // Analyses the same file with default options and without a window, which gives the reference
  // for both panes.
  const Analysis expected = AnalyseFile(path, {});
  EXPECT_EQ(form.ImgRatio->Picture(), expected.ratio);
  EXPECT_EQ(form.ImgS_Detect->Picture(), expected.detection.detection);
  // The window must keep the grid position read from the file along with the pixels.
  EXPECT_EQ(form.State().georeference, test::EstonianGrid());
}

}  // namespace
}  // namespace sd
