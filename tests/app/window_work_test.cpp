// The window for real work: commands on the worker thread with Cancel, zoom
// and pan, the views of the shadows, the status bar, the mask save, the
// memory budget, and pictures opened from the command line or a drop.
#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>
#include <gdal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "analysis/jobs.h"
#include "analysis/whole_picture.h"
#include "app/background_work.h"
#include "app/scaled_levels.h"
#include "app/status_text.h"
#include "app/Unit1.h"
#include "app/zoom.h"
#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
#include "picture/picture_file.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "tests/app/app_fixture.h"
#include "tests/geo/raster_fixtures.h"

namespace sd {
namespace {

using test::AnsweredWindow;

// Which panes are on view and which commands can be chosen, in one string.
std::string WindowState(const TForm1& form) {
  // The result has seven pane characters in drawing order, a space, then six command characters.
  // "x...... +++---" reads as the first pane on view, with Load, Save and Ratio Image enabled and
  // the other three disabled.
  std::string state;
  // isHidden reports what was asked of the pane itself, while isVisible would also be false as
  // long as the window is not shown. The string therefore works in tests that never call Show.
  for (const ImagePane* pane : form.PanesInDrawingOrder()) state += pane->isHidden() ? '.' : 'x';
  state += ' ';
  // This order is the meaning of the plus and minus signs; changing it invalidates the expected
  // strings in the tests below.
  for (const QAction* command : {form.LoadImage1, form.SaveImage1, form.RatioImage1, form.ShadowDetect1,
                                 form.ShadowCompensate1, form.SaveShadowMask1}) {
    state += command->isEnabled() ? '+' : '-';
  }
  return state;
}

// The picture the pane draws, as on screen.
QImage Drawn(ImagePane& pane) { return pane.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A row holds three bytes per pixel with blue first, so the pixel at x starts at byte 3 * x and
// the bytes are swapped for qRgb. The alpha qRgb sets is opaque, as in the RGB32 images from
// Drawn, so the values can be compared directly.
QRgb ColourAt(const Bitmap& picture, int x, int y) {
  const std::uint8_t* pixel = picture.Row(y) + 3 * x;
  return qRgb(pixel[2], pixel[1], pixel[0]);
}

// A sample orthophoto in which the robust detection finds shadows.
const std::string kAerial = std::string(SD_DATA_DIR) + "/aerial_ee_40cm_school_500x500.jpg";

// Gives each test a window and two files with the same 48 x 32 pixels: a plain BMP and a GeoTIFF
// that has a georeference and a validity plane. The expected pixels stay at hand in picture and
// valid, so results can be compared with direct library calls.
class WorkingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without its
    // files.
    ASSERT_TRUE(folder_.isValid());
    SavePicture(picturePath, picture);
    // The same pixels in the Estonian grid, without data in a 4-pixel frame.
    valid = ValidityPlane(48, 32);
    // Rows 4 to 27 and columns 4 to 43 become valid. Pixel (5, 3) thus lies in the frame and pixel
    // (6, 4) inside it, which the status bar test uses.
    for (int y = 4; y < 28; ++y) std::fill_n(valid.Row(y) + 4, 40, 255);
    geo::SaveGeoPicture(geoPath, picture, test::EstonianGrid(), valid);
  }

  // Also called by the initialisers of picturePath and geoPath, so it may use no member declared
  // after them.
  std::string PathIn(const std::string& name) const { return (folder_.path() + "/").toStdString() + name; }

  // Shows the window and waits until it is on the screen.
  void Show() {
    // Needed where a test depends on real drawing, scroll bars or viewport sizes. A failed wait
    // ends this helper alone; the calling test runs on and is reported as failed.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  // Declared before the paths because PathIn reads it while they are initialised. Members are
  // destroyed in reverse order, so the window is gone before the folder is deleted.
  QTemporaryDir folder_;
  const Bitmap picture = test::ColourPicture(48, 32);
  ValidityPlane valid;
  const std::string picturePath = PathIn("colour.bmp");
  const std::string geoPath = PathIn("framed.tif");
  AnsweredWindow window;
  TForm1& form = *window.form;
};

// Qt scales large pictures for drawing on its global thread pool: the work
// must never hold it, or a window on one processor cannot repaint nor take
// Escape while it works.
TEST(BackgroundWorkThreads, QtsOwnPoolStaysFreeForDrawing) {
  // With a single thread in the shared pool, work that occupied it would leave no thread for the
  // drawing task below, and the wait would time out.
  QThreadPool& drawing = *QThreadPool::globalInstance();
  const int threads = drawing.maxThreadCount();
  drawing.setMaxThreadCount(1);
  QObject owner;
  BackgroundWork work(&owner);
  // Both flags are written on one thread and read on another, hence atomic.
  std::atomic<bool> release{false}, drawn{false};
  // The work spins until release is set, so it is certain to be still running while the drawing
  // task has to get its turn.
  work.Start<int>(
      [&] {
        while (!release) QThread::msleep(1);
        return 1;
      },
      [](const std::function<int()>&) {});
  drawing.start([&] { drawn = true; });
  // The outcome is kept in a variable and checked last. An assertion here could leave the test
  // with the worker still spinning and the shared pool still limited to one thread.
  const bool drawnWhileWorking = QTest::qWaitFor([&] { return drawn.load(); }, 5000);
  // Must come before WaitForAll, which would otherwise wait for a loop that never ends.
  release = true;
  work.WaitForAll();
  drawing.waitForDone();
  // The pool belongs to the whole process, so later tests need its former size back.
  drawing.setMaxThreadCount(threads);
  EXPECT_TRUE(drawnWhileWorking);
}

// Runs Ratio Image and Shadow Detect through the window and compares the panes, colour data and
// marks with direct calls of RatioImage and DetectShadows on the same pixels.
TEST_F(WorkingWindow, CommandsRunOnTheWorkerAndLeaveTheBytesOfTheSynchronousCommands) {
  window.Load(picturePath);
  EXPECT_EQ(WindowState(form), "x...... +++---");
  // Triggered directly and not through window.Run, so that the state between start and result can
  // be checked before Finish waits for the end.
  form.RatioImage1->trigger();
  // Running: nothing changed yet, every command that would change the
  // picture or its results is disabled, the stage is shown.
  EXPECT_TRUE(form.Busy());
  // Even Load Image is off during the work, and the original is still the pane on view.
  EXPECT_EQ(WindowState(form), "x...... ------");
  EXPECT_TRUE(form.StatusBar1->Stage()->text().startsWith("Computing the ratio image"));
  EXPECT_FALSE(form.StatusBar1->CancelButton()->isHidden());
  ASSERT_TRUE(window.Finish());
  EXPECT_TRUE(form.StatusBar1->CancelButton()->isHidden());
  // With its result present Ratio Image is disabled and Shadow Detect enabled; compensation and
  // the mask save still wait for marks.
  EXPECT_EQ(WindowState(form), "....x.. ++-+--");  // ImgRatio, as the synchronous command leaves it

  const RatioResult ratio = RatioImage(picture);
  EXPECT_EQ(form.ImgRatio->Picture(), ratio.ratio);
  EXPECT_EQ(form.State().colour->red, ratio.colour.red);
  EXPECT_EQ(form.State().colour->blue, ratio.colour.blue);

  window.Run(form.ShadowDetect1);
  const DetectionResult detection = DetectShadows(picture, ratio.ratio, ratio.colour);
  // Now the marks exist, so compensation and the mask save are enabled, while both commands whose
  // results are already there are disabled.
  EXPECT_EQ(WindowState(form), ".x..... ++--++");
  EXPECT_EQ(form.ImgS_Detect->Picture(), detection.detection);
  EXPECT_EQ(form.State().marks, detection.marks);
  EXPECT_EQ(form.StatusBar1->ShadowShare()->text().toStdString(), ShadowShareText(detection.marks));
  EXPECT_TRUE(window.errors->shown.empty());
}

// Each case brings a new window to the state its command needs, records that state, cancels the
// command and checks that nothing has moved, then runs the same command to its end.
TEST_F(WorkingWindow, CancelLeavesEverythingAsItWasAndTheLateResultIsDropped) {
  // The command is a pointer to a member, because each case has its own window and the action can
  // be looked up only once that window exists.
  struct Case {
    const char* name;
    QAction* TForm1::*command;
    int before;  // commands run to completion first: 0 none, 1 Ratio Image, 2 also Shadow Detect
    bool robust = false;
  };
  const Case cases[] = {{"Ratio Image", &TForm1::RatioImage1, 0},
                        {"Shadow Detect", &TForm1::ShadowDetect1, 1},
                        {"Shadow Compensate", &TForm1::ShadowCompensate1, 2},
                        {"robust Shadow Detect", &TForm1::ShadowDetect1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweredWindow fresh;
    TForm1& f = *fresh.form;
    // The robust case has no commands to run beforehand: with this method Shadow Detect is
    // available without a ratio image.
    if (c.robust) f.RobustMethod1->trigger();
    fresh.Load(picturePath);
    if (c.before >= 1) fresh.Run(f.RatioImage1);
    if (c.before >= 2) fresh.Run(f.ShadowDetect1);
    const std::string state = WindowState(f);
    // These are copies, taken before the command starts, so a late result written into a pane
    // would show up as a difference.
    const Bitmap ratio = f.ImgRatio->Picture();
    const Bitmap detection = f.ImgS_Detect->Picture();
    const Bitmap compensation = f.ImgS_Com->Picture();

    (f.*c.command)->trigger();
    // Without this check a command that never started would pass as a cancelled one.
    ASSERT_TRUE(f.Busy());
    f.StatusBar1->CancelButton()->click();
    // Cancelling frees the window at once, although the worker may still be computing.
    EXPECT_FALSE(f.Busy());
    EXPECT_EQ(WindowState(f), state);
    // The work runs on to its end; its result changes nothing.
    f.WaitForCancelledWork();
    // Lets the event loop run for a moment, so that a result still queued for the window would be
    // delivered before the comparisons.
    QTest::qWait(20);
    EXPECT_EQ(WindowState(f), state);
    EXPECT_EQ(f.ImgRatio->Picture(), ratio);
    EXPECT_EQ(f.ImgS_Detect->Picture(), detection);
    EXPECT_EQ(f.ImgS_Com->Picture(), compensation);

    // The command runs as if it had never been cancelled.
    fresh.Run(f.*c.command);
    // Shows that the second run was really applied. For Ratio Image the state goes from "x......
    // +++---" to "....x.. ++-+--".
    EXPECT_NE(WindowState(f), state);
    EXPECT_TRUE(fresh.errors->shown.empty());
  }
}

// The robust detection in the window is the command line's, with the pixels
// without data of a GeoTIFF left out and its windows sized by the ground
// size of its pixels.
TEST_F(WorkingWindow, RobustShadowDetectNeedsNoRatioImageAndShowsTheLibrarysAnalysis) {
  const Bitmap aerial = LoadPicture(kAerial);
  ValidityPlane framed(aerial.Width(), aerial.Height());
  // Leaves a frame of 40 pixels without data on each side; the row length is the width less 80,
  // for the left and right margins together.
  for (int y = 40; y < aerial.Height() - 40; ++y) std::fill_n(framed.Row(y) + 40, aerial.Width() - 80, 255);
  const std::string framedPath = PathIn("framed_aerial.tif");
  geo::SaveGeoPicture(framedPath, aerial, test::EstonianGrid(), framed);
  // The first file is the bare JPEG, the second the same pixels with georeference and frame, so
  // both ways of sizing the windows are covered.
  for (const std::string& path : {std::string(kAerial), framedPath}) {
    SCOPED_TRACE(path);
    AnsweredWindow fresh;
    TForm1& f = *fresh.form;
    f.RobustMethod1->trigger();
    fresh.Load(path);
    f.ShadowDetect1->trigger();
    ASSERT_TRUE(f.Busy());
    EXPECT_TRUE(f.StatusBar1->Stage()->text().startsWith("Detecting the shadows"));
    EXPECT_FALSE(f.MethodGroup1->isEnabled());  // the work keeps the method it started with
    ASSERT_TRUE(fresh.Finish());
    ASSERT_TRUE(fresh.errors->shown.empty()) << fresh.errors->shown.front();
    EXPECT_TRUE(f.MethodGroup1->isEnabled());
    // Ratio Image stays enabled, unlike after the default detection, because the ratio image shown
    // here came from the robust analysis and not from that command.
    EXPECT_EQ(WindowState(f), ".x..... +++-++");

    // As the command line analyses the file: its georeference sizes the windows.
    const Analysis expected = AnalyseFile(path, AnalysisOptions{.method = DetectionMethod::kRobust});
    // Two empty analyses would agree with each other, so the sample must contain shadows for the
    // comparisons to mean anything.
    ASSERT_GT(expected.shadowPixels, 0);
    EXPECT_EQ(f.State().marks, expected.detection.marks);
    EXPECT_EQ(f.ImgS_Detect->Picture(), expected.detection.detection);
    EXPECT_EQ(f.ImgRatio->Picture(), expected.ratio);
    EXPECT_EQ(f.ImgOriginal->Overlay(), MaskPicture(expected.detection.marks));
    EXPECT_EQ(f.StatusBar1->ShadowShare()->text().toStdString(), ShadowShareText(expected.detection.marks));
    EXPECT_TRUE(f.ShowRatio1->isEnabled());
    // Switching the view changes the pane and leaves the commands as they were.
    f.ShowRatio1->trigger();
    EXPECT_EQ(WindowState(f), "....x.. +++-++");

    const std::string detection = PathIn("robust_detection.bmp");
    const std::string mask = PathIn("robust_mask.png");
    fresh.Save(f.SaveImage1, detection);
    fresh.Save(f.SaveShadowMask1, mask);
    ASSERT_TRUE(fresh.errors->shown.empty()) << fresh.errors->shown.front();
    // Reading the files back shows that the saved bytes, and not just the panes, match the
    // library's analysis.
    EXPECT_EQ(LoadPicture(detection), expected.detection.detection);
    EXPECT_EQ(LoadPicture(mask), MaskPicture(expected.detection.marks));
  }
}

// Goes from robust to default and back, checking after each switch that results stay and that only
// the choice of available commands follows the method.
TEST_F(WorkingWindow, ChosenMethodChangesNoResultUntilTheNextShadowDetect) {
  form.RobustMethod1->trigger();
  window.Load(kAerial);
  window.Run(form.ShadowDetect1);
  const Bitmap robustRatio = form.ImgRatio->Picture();
  const Bitmap robustDetection = form.ImgS_Detect->Picture();
  // Copies of the robust results, for comparison after the method changes and again after the
  // default detection.
  const BytePlane robustMarks = form.State().marks;

  form.SpecifiedMethod1->trigger();
  // Shadow Detect is off because the default method needs its own ratio image first; compensation
  // and the mask save still work from the robust marks.
  EXPECT_EQ(WindowState(form), ".x..... +++-++");
  EXPECT_EQ(form.ImgRatio->Picture(), robustRatio);
  EXPECT_EQ(form.ImgS_Detect->Picture(), robustDetection);
  EXPECT_EQ(form.State().marks, robustMarks);

  // The default method as ever: its own ratio image first, then its detection.
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
  const Bitmap aerial = LoadPicture(kAerial);
  const RatioResult ratio = RatioImage(aerial);
  const DetectionResult detection = DetectShadows(aerial, ratio.ratio, ratio.colour);
  EXPECT_EQ(form.ImgRatio->Picture(), ratio.ratio);
  EXPECT_EQ(form.State().marks, detection.marks);
  // The two methods must disagree on this picture, otherwise the test could not tell a kept result
  // from a new one.
  EXPECT_NE(form.State().marks, robustMarks);

  form.RobustMethod1->trigger();
  // Back on the robust method Shadow Detect is enabled again, since the marks on view come from
  // the other method. Ratio Image stays off, its result being present.
  EXPECT_EQ(WindowState(form), ".x..... ++-+++");
  EXPECT_EQ(form.State().marks, detection.marks);
}

TEST_F(WorkingWindow, ViewsFlipBetweenPanesAndTheOverlayTintsExactlyTheShadows) {
  window.Load(picturePath);
  EXPECT_TRUE(form.ShowOriginal1->isEnabled());
  EXPECT_FALSE(form.ShowRatio1->isEnabled());
  EXPECT_FALSE(form.ShowDetection1->isEnabled());
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  // Each view is paired with the pane string it must produce; the command part is the same for the
  // three, as flipping computes nothing.
  const struct {
    QAction* TForm1::*view;
    const char* panes;
  } flips[] = {{&TForm1::ShowOriginal1, "x......"}, {&TForm1::ShowRatio1, "....x.."},
               {&TForm1::ShowDetection1, ".x....."}};
  for (const auto& flip : flips) {
    (form.*flip.view)->trigger();
    EXPECT_EQ(WindowState(form), std::string(flip.panes) + " ++--++");
  }

  Show();
  // At full opacity a tinted pixel is exactly the overlay colour, with no blend to work out in the
  // comparison below.
  form.OpacityGroup1->actions().back()->trigger();  // 100 %
  form.ShadowOverlay1->trigger();
  // The last flip left the detection pane on view, so switching the overlay on must also bring
  // back the original.
  EXPECT_EQ(WindowState(form), "x...... ++--++");
  QImage drawn = Drawn(*form.ImgOriginal);
  int shadows = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) {
      const std::uint8_t mark = form.State().marks.Row(y)[x];
      // Two mark values count as shadow. A pixel with another mark must keep its own colour, which
      // makes the check exact in both directions.
      const bool shadow = mark == kCandidate || mark == kReaccepted;
      shadows += shadow;
      ASSERT_EQ(drawn.pixel(x, y), shadow ? ImagePane::kOverlayColour.rgb() : ColourAt(picture, x, y)) << x << ", " << y;
    }
  }
  // The loop would also pass with no shadow at all, so at least one is required.
  EXPECT_GT(shadows, 0);

  form.ShadowOverlay1->trigger();  // off: the plain picture again
  drawn = Drawn(*form.ImgOriginal);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) ASSERT_EQ(drawn.pixel(x, y), ColourAt(picture, x, y)) << x << ", " << y;
  }

  window.Load(picturePath);  // a new picture has neither ratio image nor detection to show
  EXPECT_FALSE(form.ShowRatio1->isEnabled());
  EXPECT_FALSE(form.ShowDetection1->isEnabled());
  EXPECT_TRUE(form.ImgOriginal->Overlay().Empty());
}

TEST_F(WorkingWindow, ZoomedOutPaneDrawsTheHalvedCopyPixelForPixel) {
  Show();
  window.Load(picturePath);
  form.ZoomOut1->trigger();  // 2/3
  form.ZoomOut1->trigger();  // 1/2
  ASSERT_DOUBLE_EQ(form.Zoom(), 0.5);
  ASSERT_EQ(form.ImgOriginal->size(), QSize(24, 16));
  // The expected pixels come from HalfSize itself, so smoothing or a shift by one pixel in the
  // pane's drawing would fail.
  const Bitmap half = HalfSize(picture);
  const QImage drawn = Drawn(*form.ImgOriginal);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(drawn.pixel(x, y), ColourAt(half, x, y)) << x << ", " << y;
  }
}

TEST_F(WorkingWindow, ZoomIsSharedByThePanesAndFitFollowsTheWindow) {
  const std::string large = PathIn("large.bmp");
  SavePicture(large, test::ColourPicture(900, 700));
  Show();
  window.Load(large);
  EXPECT_EQ(form.StatusBar1->Size()->text(), "900 x 700 pixels");
  // A picture larger than the window opens fitted, so the zoom is first set to 100 % to give the
  // step below a known start.
  form.ActualSize1->trigger();
  form.ZoomOut1->trigger();
  EXPECT_DOUBLE_EQ(form.Zoom(), 2.0 / 3);
  // Two thirds of 900 x 700 is 600 x 466.7, rounded to 600 x 467; the status bar rounds 66.7 to 67
  // %.
  EXPECT_EQ(form.ImgOriginal->size(), QSize(600, 467));
  EXPECT_EQ(form.StatusBar1->ZoomField()->text(), "67 %");
  window.Run(form.RatioImage1);  // the pane that comes on view keeps the zoom and the place
  EXPECT_EQ(form.ImgRatio->geometry(), form.ImgOriginal->geometry());
  EXPECT_EQ(form.ImgRatio->size(), QSize(600, 467));

  form.FitToWindow1->trigger();
  QApplication::processEvents();  // the scroll bars go, the viewport grows, the fit follows
  EXPECT_TRUE(form.FitToWindow1->isChecked());
  const QSize viewport = form.ClientArea()->viewport()->size();
  // 32 and 24 are the margins left and above the pane, as the geometry at 100 % below shows, and
  // the fit has to allow for them.
  EXPECT_DOUBLE_EQ(form.Zoom(), FitZoom(QSize(900, 700), viewport, QSize(32, 24)));
  // QRect::right is the last column inside the rectangle, so one is added to get the edge. The
  // margin on the far side must fit in the viewport as well.
  EXPECT_LE(form.ImgRatio->geometry().right() + 1 + 32, viewport.width());
  EXPECT_LE(form.ImgRatio->geometry().bottom() + 1 + 24, viewport.height());
  EXPECT_FALSE(form.ClientArea()->horizontalScrollBar()->isVisible());

  form.resize(form.width() + 300, form.height() + 200);
  QApplication::processEvents();
  const QSize larger = form.ClientArea()->viewport()->size();
  EXPECT_GT(larger.width(), viewport.width());
  // No command is given after the resize: as long as the fit is checked, the zoom is recomputed
  // from the new viewport.
  EXPECT_DOUBLE_EQ(form.Zoom(), FitZoom(QSize(900, 700), larger, QSize(32, 24)));

  // Choosing a fixed zoom ends the fit, so later resizing no longer changes the scale.
  form.ActualSize1->trigger();
  EXPECT_FALSE(form.FitToWindow1->isChecked());
  EXPECT_EQ(form.ImgRatio->geometry(), QRect(32, 24, 900, 700));
  EXPECT_EQ(form.StatusBar1->ZoomField()->text(), "100 %");
}

TEST_F(WorkingWindow, CtrlWheelZoomsAboutTheCursorAndDraggingPans) {
  const std::string large = PathIn("large.bmp");
  SavePicture(large, test::ColourPicture(900, 700));
  Show();
  window.Load(large);
  form.ActualSize1->trigger();
  QWidget* viewport = form.ClientArea()->viewport();
  ImagePane* pane = form.ImgOriginal;
  const QPoint at(200, 150);  // in the viewport
  // The pixel is looked up through the viewport, since the pane moves under it when zoomed or
  // scrolled while the viewport point stays put.
  const std::optional<QPoint> before = pane->PixelAt(pane->mapFrom(viewport, at));
  ASSERT_TRUE(before);

  const QPointF local = pane->mapFrom(viewport, at);
  // An angle delta of 120 is one notch of an ordinary wheel; with Ctrl held it takes the zoom one
  // step up, from 1 to 1.5.
  QWheelEvent wheel(local, pane->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(pane, &wheel);
  EXPECT_DOUBLE_EQ(form.Zoom(), 1.5);
  const std::optional<QPoint> after = pane->PixelAt(pane->mapFrom(viewport, at));
  ASSERT_TRUE(after);
  // Scroll positions are whole numbers, so a rounding error of one pixel, across and down
  // together, is accepted.
  EXPECT_LE((*after - *before).manhattanLength(), 1);  // the point under the cursor stays

  QScrollBar* across = form.ClientArea()->horizontalScrollBar();
  QScrollBar* down = form.ClientArea()->verticalScrollBar();
  // Read after the zoom has scrolled the view, so the drag is measured from there and not from
  // zero.
  const QPoint scrolled(across->value(), down->value());
  auto send = [pane](QEvent::Type type, QPoint position, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(position), pane->mapToGlobal(QPointF(position)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(pane, &event);
  };
  // Mapped anew because the zoom has moved and enlarged the pane; the earlier local point no
  // longer lies under the cursor.
  const QPoint start = pane->mapFrom(viewport, at);
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start - QPoint(50, 40), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start - QPoint(50, 40), Qt::NoButton);
  // The picture follows the cursor, so dragging 50 left and 40 up raises the scroll values by 50
  // and 40.
  EXPECT_EQ(QPoint(across->value(), down->value()), scrolled + QPoint(50, 40));
}

TEST_F(WorkingWindow, StatusBarShowsThePixelUnderTheCursorWithItsMapCoordinates) {
  Show();
  window.Load(geoPath);
  ImagePane* pane = form.ImgOriginal;
  // At 100 % the point (5.5, 3.5) is the middle of pixel (5, 3), away from the borders where
  // rounding could choose a neighbour.
  QMouseEvent move(QEvent::MouseMove, QPointF(5.5, 3.5), pane->mapToGlobal(QPointF(5.5, 3.5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(pane, &move);
  // In the frame without data.
  EXPECT_EQ(form.StatusBar1->Pixel()->text(), "x 5, y 3: no data");
  // The map coordinates depend on the position alone and are shown even where the pixel has no
  // data.
  EXPECT_EQ(form.StatusBar1->Map()->text().toStdString(), MapText(test::EstonianGrid(), 5, 3));
  EXPECT_FALSE(form.StatusBar1->Map()->text().isEmpty());
  EXPECT_EQ(form.StatusBar1->Size()->text(), "48 x 32 pixels");
  EXPECT_EQ(form.StatusBar1->Crs()->text().toStdString(), CrsName(test::EstonianGrid().crs));
  EXPECT_FALSE(form.StatusBar1->Crs()->text().isEmpty());
  EXPECT_TRUE(form.StatusBar1->ShadowShare()->text().isEmpty());  // until a detection
  // One pixel further right and down lies within the valid area, so the text must give the pixel's
  // values in place of "no data".
  QMouseEvent inside(QEvent::MouseMove, QPointF(6.5, 4.5), pane->mapToGlobal(QPointF(6.5, 4.5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(pane, &inside);
  EXPECT_EQ(form.StatusBar1->Pixel()->text().toStdString(), PixelText(picture, 6, 4));
}

TEST_F(WorkingWindow, SaveShadowMaskWritesTheCommandLinesMaskWithTheGeoreference) {
  window.Load(geoPath);
  EXPECT_FALSE(form.SaveShadowMask1->isEnabled());
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  ASSERT_TRUE(form.SaveShadowMask1->isEnabled());
  const Bitmap mask = MaskPicture(form.State().marks);
  // Default options stand for the command line without switches, which must agree with the
  // window's default method.
  EXPECT_EQ(mask, MaskPicture(AnalyseFile(geoPath, {}).detection.marks));

  const std::string png = PathIn("mask.png");
  const std::string tif = PathIn("mask.tif");
  window.Save(form.SaveShadowMask1, png);
  window.Save(form.SaveShadowMask1, tif);
  ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
  EXPECT_EQ(LoadPicture(png), mask);
  // A world file carries the transform but no coordinate system, so the PNG is compared by
  // transform and the GeoTIFF by its whole georeference.
  EXPECT_EQ(geo::GeoreferenceOfFile(png).transform, test::EstonianGrid().transform);  // from the world file
  EXPECT_EQ(geo::GeoreferenceOfFile(tif), test::EstonianGrid());

  // One gray band with the bytes of the command line's mask; the frame
  // without data is no data in the GeoTIFF's own mask.
  const std::string commandLines = PathIn("command_line_mask.tif");
  // Runs the command line's own job on the same input, to get a reference file for the saved mask.
  Job job;
  job.input = geoPath;
  job.mask = commandLines;
  RunJob(job);
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that
  // fails to open is reported and yields zeros, without a read through a null handle.
  auto band = [](const std::string& path) {
    std::vector<std::uint8_t> gray(48 * 32);
    GDALDatasetH file = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return gray;
    EXPECT_EQ(GDALGetRasterCount(file), 1);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(file, 1), GF_Read, 0, 0, 48, 32, gray.data(), 48, 32, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(file);
    return gray;
  };
  EXPECT_EQ(band(tif), band(commandLines));
  const std::vector<std::uint8_t> gray = band(tif);
  // The bytes are stored row by row, so row 16, column 24 is at 16 * 48 + 24 = 792.
  EXPECT_EQ(gray[16 * 48 + 24], mask.Row(16)[24]);  // inside the frame, the mask itself
  GDALDatasetH dataset = GDALOpen(tif.c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  GDALRasterBandH noData = GDALGetMaskBand(GDALGetRasterBand(dataset, 1));
  // The start values differ from the expected 0 and 255, so a read that stored nothing would fail
  // the checks.
  std::uint8_t corner = 1, centre = 0;
  EXPECT_EQ(GDALRasterIO(noData, GF_Read, 0, 0, 1, 1, &corner, 1, 1, GDT_Byte, 0, 0), CE_None);
  EXPECT_EQ(GDALRasterIO(noData, GF_Read, 24, 16, 1, 1, &centre, 1, 1, GDT_Byte, 0, 0), CE_None);
  GDALClose(dataset);
  EXPECT_EQ(corner, 0);
  EXPECT_EQ(centre, 255);
}

TEST_F(WorkingWindow, PictureBeyondTheBudgetIsRefusedAndTheLoadedOneStays) {
  for (const std::string& path : {picturePath, geoPath}) {
    SCOPED_TRACE(path);
    AnsweredWindow fresh;
    TForm1& f = *fresh.form;
    const std::string small = PathIn("small.bmp");
    SavePicture(small, test::ColourPicture(24, 16));
    fresh.Load(small);
    // The small picture has 24 x 16 = 384 pixels and fits this budget, while 48 x 32 = 1536
    // exceeds it.
    f.SetPixelBudget(1000);
    fresh.Load(path);
    EXPECT_EQ(fresh.errors->shown,
              std::vector<std::string>{"Picture is too large: 48 x 32 pixels, the limit is 1000 pixels for the "
                                       "window; analyse it with the command line shadowdetect."});
    // The refusal must come before anything is replaced: the size, the original and the other
    // panes still belong to the small picture.
    EXPECT_EQ(f.State().ImageWidth, 24);
    EXPECT_EQ(f.ImgOriginal->Picture(), test::ColourPicture(24, 16));
    EXPECT_EQ(f.ImgRatio->Picture().Width(), 24);
  }
}

TEST_F(WorkingWindow, PictureNamedAtStartOrDroppedLoadsAsLoadImage) {
  form.LoadImageFile(geoPath);
  // Loading by name must not open the file dialog, which counts how often it is shown.
  EXPECT_EQ(window.open->shown, 0);
  EXPECT_EQ(form.ImgOriginal->Picture(), picture);
  EXPECT_EQ(form.State().georeference, test::EstonianGrid());
  EXPECT_EQ(form.State().valid, valid);

  const std::string other = PathIn("other.bmp");
  SavePicture(other, test::ColourPicture(30, 20));
  QMimeData text;
  text.setText(QStringLiteral("not a file"));
  // A drag without file addresses is turned down on entry.
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &refused);
  EXPECT_FALSE(refused.isAccepted());

  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  // sendEvent returns after the event is handled, so the picture can be checked at once.
  QApplication::sendEvent(&form, &drop);
  EXPECT_EQ(form.ImgOriginal->Picture(), test::ColourPicture(30, 20));
  // The dropped BMP has no georeference, and the one from the GeoTIFF loaded before must not
  // linger.
  EXPECT_TRUE(form.State().georeference.Empty());
  EXPECT_TRUE(window.errors->shown.empty());
}

}  // namespace
}  // namespace sd
