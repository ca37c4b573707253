// The window for daily work: a picture opens fitted and centred, the zoom
// about the cursor holds its point at every size, the pixel readout follows
// the wheel, a failed load keeps the view, commands show their progress,
// the ratio pane's contrast can be stretched, the compensation comes back
// with a key, the Help menu, a status bar that keeps its fields, and saves
// that propose names, choose the mask's format and keep the georeference.
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/jobs.h"
#include "app/contrast_stretch.h"
#include "app/status_text.h"
#include "app/Unit1.h"
#include "app/zoom.h"
#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
#include "picture/picture_file.h"
#include "tests/app/app_fixture.h"
#include "tests/geo/raster_fixtures.h"

namespace sd {
namespace {

using test::AnsweredWindow;

constexpr QSize kMargin(32, 24);

class DailyWork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  std::string PathIn(const std::string& name) const { return (folder_.path() + "/").toStdString() + name; }
  std::string Picture(const std::string& name, int width, int height) const {
    const std::string path = PathIn(name);
    SavePicture(path, test::ColourPicture(width, height));
    return path;
  }
  // A picture of noise, without a flat stretch, whose analysis on two cores
  // lasts long enough for the status bar, which reads the progress on a
  // timer, to show it a few times.
  std::string NoisyPicture(const std::string& name, int width, int height) const {
    Bitmap picture(width, height, PixelFormat::Bgr24);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 3 * width; ++x) {
        state = state * 1664525u + 1013904223u;
        picture.Row(y)[x] = static_cast<std::uint8_t>(40 + (state >> 24) % 160);
      }
    const std::string path = PathIn(name);
    SavePicture(path, picture);
    return path;
  }
  void Show() {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  QWidget* Viewport() const { return form.ClientArea()->viewport(); }
  // The top-left corner of the picture on view, in the viewport.
  QPoint Corner() const { return form.ImgOriginal->mapTo(Viewport(), QPoint()); }
  // The continuous picture point shown at `at` (viewport pixels).
  QPointF PointAt(QPoint at) const {
    const QSizeF drawn(form.ImgOriginal->size());
    const QPointF scale(drawn.width() / form.State().ImageWidth, drawn.height() / form.State().ImageHeight);
    const QPointF offset = QPointF(at - Corner());
    return {offset.x() / scale.x(), offset.y() / scale.y()};
  }
  void Wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    ImagePane* pane = form.VisiblePane();
    const QPointF local = pane->mapFrom(Viewport(), QPointF(at));
    QWheelEvent wheel(local, pane->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane, &wheel);
  }
  void MoveTo(QPoint at) {
    ImagePane* pane = form.VisiblePane();
    const QPointF local = pane->mapFrom(Viewport(), QPointF(at));
    QMouseEvent move(QEvent::MouseMove, local, pane->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &move);
  }

  QTemporaryDir folder_;
  AnsweredWindow window;
  TForm1& form = *window.form;
};

TEST_F(DailyWork, PictureOpensFittedAndCentredWithOneHundredPercentOneKeyAway) {
  const struct {
    const char* name;
    QSize size;
  } cases[] = {{"larger than the window", {900, 700}},
               {"smaller: shown at 100 %", {48, 32}},
               {"a wide strip", {2400, 60}},
               {"a tall strip", {50, 3000}}};
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Load(Picture("picture.bmp", c.size.width(), c.size.height()));
    QApplication::processEvents();
    const QSize viewport = Viewport()->size();
    EXPECT_TRUE(form.FitToWindow1->isChecked());
    EXPECT_DOUBLE_EQ(form.Zoom(), std::min(1.0, FitZoom(c.size, viewport, kMargin)));
    EXPECT_FALSE(form.ClientArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form.ClientArea()->verticalScrollBar()->isVisible());
    const QSize drawn = form.ImgOriginal->size();
    EXPECT_LE(std::abs(2 * Corner().x() + drawn.width() - viewport.width()), 1);
    EXPECT_LE(std::abs(2 * Corner().y() + drawn.height() - viewport.height()), 1);

    QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(form.Zoom(), 1);
    EXPECT_FALSE(form.FitToWindow1->isChecked());
    EXPECT_EQ(form.ImgOriginal->size(), c.size);
  }
}

// The picture point under the cursor stays under it to the screen pixel,
// whether the picture is larger than the window, fits into it, or is larger
// along one side only; zooming out from larger to smaller and in again.
TEST_F(DailyWork, ZoomAboutTheCursorKeepsThePointUnderItAtEverySize) {
  const struct {
    const char* name;
    QSize size;
    QPointF share;  // where the cursor is over the picture, as a share of it
    std::vector<int> steps;  // wheel notches, + in, - out
  } cases[] = {
      {"larger, in and out", {900, 700}, {0.4, 0.3}, {+1, +1, -1, -1, -1}},
      {"larger, out until it fits, and back", {900, 700}, {0.5, 0.45}, {-1, -1, -1, +1, +1, +1}},
      {"larger, out and in at its far corner", {900, 700}, {0.97, 0.96}, {-1, -1, +1, +1, +1}},
      {"narrower than the window, taller", {120, 900}, {0.5, 0.3}, {+1, -1, -1, +1}},
      {"narrower, at its right edge", {120, 900}, {0.95, 0.5}, {+1, +1, +1, -1, -1, -1}},
      {"wider than the window, lower", {1500, 60}, {0.6, 0.5}, {+1, +1, -1, -1}},
      {"smaller until it grows beyond the window", {48, 32}, {0.5, 0.5}, {+1, +1, +1, +1, +1, -1, -1}},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Load(Picture("zoomed.bmp", c.size.width(), c.size.height()));
    form.ActualSize1->trigger();
    QApplication::processEvents();
    const QRect visible = QRect(Corner(), form.ImgOriginal->size()) & Viewport()->rect();
    const QPoint at(visible.left() + static_cast<int>(c.share.x() * visible.width()),
                    visible.top() + static_cast<int>(c.share.y() * visible.height()));
    for (int step : c.steps) {
      SCOPED_TRACE("zoom " + std::to_string(form.Zoom()) + ", step " + std::to_string(step));
      const QPointF before = PointAt(at);
      Wheel(at, 120 * step, Qt::ControlModifier);
      QApplication::processEvents();
      const QPointF after = PointAt(at);
      // Whole screen pixels: the point may move by half of one.
      const double tolerance = 0.5 / form.Zoom() + 1e-9;
      EXPECT_LE(std::abs(after.x() - before.x()), tolerance);
      EXPECT_LE(std::abs(after.y() - before.y()), tolerance);
    }
  }
}

TEST_F(DailyWork, PixelReadoutFollowsTheWheel) {
  Show();
  window.Load(Picture("large.bmp", 900, 1400));
  form.ActualSize1->trigger();
  const QPoint at(120, 100);
  MoveTo(at);
  const QPoint first = PointAt(at).toPoint();
  const Bitmap& picture = form.ImgOriginal->Picture();
  EXPECT_EQ(form.StatusBar1->Pixel()->text().toStdString(), PixelText(picture, first.x(), first.y()));

  QScrollBar* down = form.ClientArea()->verticalScrollBar();
  const int scrolled = down->value();
  // Qt hands a wheel that no pane takes on to the viewport, which scrolls.
  QWheelEvent wheel(QPointF(at), Viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport(), &wheel);
  ASSERT_GT(down->value(), scrolled);
  const QPoint now(first.x(), first.y() + down->value() - scrolled);
  EXPECT_EQ(PointAt(at).toPoint(), now);
  EXPECT_EQ(form.StatusBar1->Pixel()->text().toStdString(), PixelText(picture, now.x(), now.y()));
}

// The failed load shows the original pane, as designed; the zoom, the fit
// and the place of the picture stay as they were.
TEST_F(DailyWork, FailedLoadKeepsTheZoomAndThePlaceOfThePicture) {
  Show();
  const std::string large = Picture("large.bmp", 900, 700);
  window.Load(large);
  form.ActualSize1->trigger();
  form.ZoomOut1->trigger();
  form.ClientArea()->horizontalScrollBar()->setValue(40);
  const double zoom = form.Zoom();
  const QPoint corner = Corner();
  window.Load(PathIn("missing.jpg"));
  ASSERT_EQ(window.errors->shown.size(), 1u);
  EXPECT_EQ(form.Zoom(), zoom);
  EXPECT_FALSE(form.FitToWindow1->isChecked());
  EXPECT_EQ(Corner(), corner);
  EXPECT_EQ(form.ImgOriginal->Picture(), test::ColourPicture(900, 700));
  EXPECT_EQ(form.VisiblePane(), form.ImgOriginal);
}

TEST_F(DailyWork, CommandsShowTheirPercentageAndTimeLeftAndCancelStopsThem) {
  // As on a machine of two cores, whatever this one has (the threads of
  // the work started from now on take this thread's cores).
  cpu_set_t cores, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &cores)) CPU_SET(cpu, &two);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  struct Restore {
    cpu_set_t cores;
    ~Restore() { sched_setaffinity(0, sizeof cores, &cores); }
  } restore{cores};
  window.Load(NoisyPicture("big.bmp", 6000, 4500));
  // The first progress the bar shows, and the stage said with it (set just
  // after the bar's value): caught as it comes, however fast the work.
  QProgressBar* bar = form.StatusBar1->Busy();
  int percent = 0;
  QString stage;
  const QMetaObject::Connection first = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    if (value == 0 || percent > 0) return;
    percent = value;
    QTimer::singleShot(0, [&] { stage = form.StatusBar1->Stage()->text(); });
  });
  form.RatioImage1->trigger();
  ASSERT_TRUE(form.Busy());
  EXPECT_EQ(bar->maximum(), 100);
  ASSERT_TRUE(window.Finish());
  QApplication::processEvents();
  QObject::disconnect(first);
  EXPECT_GT(percent, 0);
  EXPECT_LE(percent, 100);
  // "Computing the ratio image: Smoothing, 2 s left", the bar at "43 %".
  EXPECT_TRUE(stage.startsWith(QStringLiteral("Computing the ratio image: "))) << stage.toStdString();
  EXPECT_TRUE(stage.endsWith(QStringLiteral(" left")) || stage.endsWith(QStringLiteral(" so far")))
      << stage.toStdString();
  EXPECT_EQ(form.StatusBar1->Busy()->format(), "%p %");
  EXPECT_TRUE(form.StatusBar1->Stage()->isHidden());

  // Cancelled once it reports: the work stops at its next pass, nothing changes.
  const Bitmap ratio = form.ImgRatio->Picture();
  window.Load(NoisyPicture("other.bmp", 6000, 4500));
  const Bitmap white = form.ImgRatio->Picture();
  bool cancelled = false;
  const QMetaObject::Connection cancel = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    if (value == 0 || cancelled) return;
    cancelled = true;
    form.StatusBar1->CancelButton()->click();
  });
  form.RatioImage1->trigger();
  while (form.Busy()) QTest::qWait(2);
  QObject::disconnect(cancel);
  EXPECT_TRUE(cancelled);
  form.WaitForCancelledWork();
  QApplication::processEvents();
  EXPECT_EQ(form.ImgRatio->Picture(), white);
  EXPECT_TRUE(form.RatioImage1->isEnabled());
  EXPECT_FALSE(form.ShadowDetect1->isEnabled());
  EXPECT_TRUE(window.errors->shown.empty());
}

TEST_F(DailyWork, CompensationShowsItsPercentage) {
  window.Load(Picture("colour.bmp", 600, 400));
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  form.ShadowCompensate1->trigger();
  ASSERT_TRUE(form.Busy());
  EXPECT_EQ(form.StatusBar1->Busy()->maximum(), 100);  // its stages told: a percentage
  EXPECT_TRUE(form.StatusBar1->Stage()->text().startsWith(QStringLiteral("Compensating the shadows")));
  ASSERT_TRUE(window.Finish());
}

TEST_F(DailyWork, StretchContrastDrawsTheRatioLevelsOverTheWholeRangeAndKeepsTheBytes) {
  Show();
  window.Load(std::string(SD_DATA_DIR) + "/aerial_ee_40cm_school_500x500.jpg");
  window.Run(form.RatioImage1);
  form.ActualSize1->trigger();
  const Bitmap ratio = form.ImgRatio->Picture();
  const LevelRange range = StretchRange(ratio);
  ASSERT_GT(range.low, 0);  // a pale ratio image
  EXPECT_TRUE(form.StatusBar1->Stretch()->text().isEmpty());

  QTest::keyClick(&form, Qt::Key_C);
  ASSERT_TRUE(form.StretchContrast1->isChecked());
  EXPECT_EQ(form.ImgRatio->Picture(), ratio);
  EXPECT_EQ(form.StatusBar1->Stretch()->text(), "stretched");
  const QImage stretched = form.ImgRatio->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QList<QRgb> grays = StretchedGrays(range);
  int dark = 0;
  for (int y = 0; y < ratio.Height(); y += 7) {
    for (int x = 0; x < ratio.Width(); x += 7) {
      const int level = ratio.Row(y)[x];
      ASSERT_EQ(stretched.pixel(x, y), grays[level]) << x << ", " << y;
      dark += level <= range.low;
    }
  }
  EXPECT_GT(dark, 0);  // some of it is drawn black now

  form.ShowOriginal1->trigger();  // said only while the ratio pane is on view
  EXPECT_TRUE(form.StatusBar1->Stretch()->text().isEmpty());
  form.ShowRatio1->trigger();
  QTest::keyClick(&form, Qt::Key_C);  // off: the levels as they are
  const QImage plain = form.ImgRatio->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(plain.pixel(10, 10), qRgb(ratio.Row(10)[10], ratio.Row(10)[10], ratio.Row(10)[10]));
  EXPECT_TRUE(form.StatusBar1->Stretch()->text().isEmpty());
}

TEST_F(DailyWork, CompensationComesBackWithKeyFourWithoutRunningAgain) {
  Show();
  window.Load(Picture("colour.bmp", 48, 32));
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  EXPECT_FALSE(form.ShowCompensation1->isEnabled());
  window.Run(form.ShadowCompensate1);
  const Bitmap compensated = form.ImgS_Com->Picture();
  QTest::keyClick(&form, Qt::Key_3);
  EXPECT_EQ(form.VisiblePane(), form.ImgS_Detect);
  QTest::keyClick(&form, Qt::Key_4);
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(form.VisiblePane(), form.ImgS_Com);
  EXPECT_EQ(form.ImgS_Com->Picture(), compensated);
  window.Load(Picture("colour.bmp", 48, 32));  // a new picture has no compensation yet
  EXPECT_FALSE(form.ShowCompensation1->isEnabled());
}

TEST_F(DailyWork, HelpMenuOpensTheAboutBoxAndTheListOfKeys) {
  Show();
  const struct {
    QAction* command;
    const char* says;
  } boxes[] = {{form.About1, "Shadow Detection " SD_TEST_VERSION}, {form.KeyboardShortcuts1, "Ctrl+O"}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.says);
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (message == nullptr) return;
      shown = message->text();
      message->accept();
    });
    box.command->trigger();
    EXPECT_TRUE(shown.contains(QString::fromLatin1(box.says))) << shown.toStdString();
  }
}

TEST_F(DailyWork, StatusBarFieldsKeepTheirPlaceAndNeverWidenTheWindow) {
  Show();
  const int width = form.width();
  QLabel* zoom = form.StatusBar1->ZoomField();
  const QRect place = zoom->geometry();
  form.StatusBar1->ShowPixel("x 12345, y 67890: index 255 (R 255 G 255 B 255), and a good deal more text");
  form.StatusBar1->ShowMap("map 6590000.123456789, 64740000.123456789, and more");
  form.StatusBar1->ShowCrs("Estonian Coordinate System of 1997 / Estonia 1997 and a very long tail");
  form.StatusBar1->ShowDone("Saved /a/very/long/folder/name/that/goes/on/and/on/picture.shadows.bmp");
  QApplication::processEvents();
  EXPECT_EQ(form.width(), width);
  EXPECT_EQ(zoom->geometry(), place);
  for (const char* text : {"1.6 %", "3200 %", ""}) {
    form.StatusBar1->ShowZoom(text);
    QApplication::processEvents();
    EXPECT_EQ(zoom->geometry(), place) << text;
  }
  EXPECT_EQ(form.width(), width);
}

TEST_F(DailyWork, SavesProposeANameBesideThePictureAndSayWhatTheyWrote) {
  const std::string plain = Picture("school.bmp", 48, 32);
  const std::string placed = PathIn("tile.tif");
  ValidityPlane valid(48, 32);
  std::fill_n(valid.Data(), valid.Size(), 255);
  geo::SaveGeoPicture(placed, test::ColourPicture(48, 32), test::EstonianGrid(), valid);
  const std::string folder = folder_.path().toStdString();
  const struct {
    const char* name;
    std::string picture;
    QAction* TForm1::*command;
    const char* proposed;
  } cases[] = {
      {"detection", plain, &TForm1::SaveImage1, "school.shadows.bmp"},
      {"compensation", plain, &TForm1::SaveCompensationImage1, "school.compensated.bmp"},
      {"edges", plain, &TForm1::SaveEdgeImage1, "school.edges.bmp"},
      {"mask", plain, &TForm1::SaveShadowMask1, "school.mask.png"},
      {"mask of a georeferenced picture", placed, &TForm1::SaveShadowMask1, "tile.mask.tif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Load(c.picture);
    window.Run(form.RatioImage1);
    window.Run(form.ShadowDetect1);
    QAction* command = form.*c.command;
    test::AnsweringDialog* dialog = command == form.SaveShadowMask1 ? window.mask : window.save;
    const std::string path = PathIn(c.proposed);
    window.Save(command, path);
    ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
    EXPECT_EQ(dialog->proposedFolder, folder);
    EXPECT_EQ(dialog->proposedName, c.proposed);
    EXPECT_EQ(form.StatusBar1->Message()->text().toStdString(), "Saved " + path);
  }
}

// Read as the named format, by the first bytes of the file.
std::string Signature(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char bytes[4] = {};
  file.read(bytes, 4);
  return std::string(bytes, 4);
}

TEST_F(DailyWork, MaskWithoutAnExtensionIsPngOrForAGeoreferencedPictureGeoTiff) {
  const std::string plain = Picture("plain.bmp", 48, 32);
  const std::string placed = PathIn("placed.tif");
  geo::SaveGeoPicture(placed, test::ColourPicture(48, 32), test::EstonianGrid());
  const struct {
    std::string picture;
    const char* written;
    const char* signature;
  } cases[] = {{plain, "mask.png", "\x89PNG"}, {placed, "mask.tif", "II*\0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    window.Load(c.picture);
    window.Run(form.RatioImage1);
    window.Run(form.ShadowDetect1);
    window.Save(form.SaveShadowMask1, PathIn("mask"));
    ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
    EXPECT_FALSE(std::filesystem::exists(PathIn("mask")));
    EXPECT_EQ(Signature(PathIn(c.written)), std::string(c.signature, 4));
  }
  // The PNG holds the mask (the GeoTIFF's bytes are those of the command
  // line's, see window_work_test).
  const QImage png(QString::fromStdString(PathIn("mask.png")));
  const Bitmap mask = MaskPicture(AnalyseFile(plain, {}).detection.marks);
  ASSERT_EQ(png.size(), QSize(48, 32));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) ASSERT_EQ(qGray(png.pixel(x, y)), mask.Row(y)[x]) << x << ", " << y;
  }
  EXPECT_EQ(geo::GeoreferenceOfFile(PathIn("mask.tif")), test::EstonianGrid());
}

TEST_F(DailyWork, PanesSavedFromAGeoreferencedPictureKeepItsGeoreference) {
  const std::string placed = PathIn("placed.tif");
  geo::SaveGeoPicture(placed, test::ColourPicture(48, 32), test::EstonianGrid());
  window.Load(placed);
  window.Run(form.RatioImage1);
  window.Run(form.ShadowDetect1);
  window.Run(form.ShadowCompensate1);
  const struct {
    QAction* TForm1::*command;
    const char* name;
    ImagePane* TForm1::*pane;
  } cases[] = {{&TForm1::SaveImage1, "shadows.bmp", &TForm1::ImgS_Detect},
               {&TForm1::SaveImage1, "shadows.jpg", &TForm1::ImgS_Detect},
               {&TForm1::SaveCompensationImage1, "compensated.tif", &TForm1::ImgS_Com},
               {&TForm1::SaveEdgeImage1, "edges.bmp", &TForm1::ImgEdge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathIn(c.name);
    window.Save(form.*c.command, path);
    ASSERT_TRUE(window.errors->shown.empty()) << window.errors->shown.front();
    EXPECT_EQ(geo::GeoreferenceOfFile(path).transform, test::EstonianGrid().transform);
    if (std::string(c.name).ends_with(".bmp")) {
      EXPECT_EQ(LoadPicture(path), (form.*c.pane)->Picture());
    }
  }
  EXPECT_EQ(geo::GeoreferenceOfFile(PathIn("compensated.tif")), test::EstonianGrid());
}

}  // namespace
}  // namespace sd
