// Draws the main window through one session into PNG files:
//   app_screenshots PICTURE OUT_DIR [LARGE_PICTURE [LONG_PICTURE]]
// writes OUT_DIR/window-start.png, -loaded.png, -ratio.png, -detection.png,
// -compensation.png, and dialog-compare.png and dialog-detail.png. The file
// dialog answers PICTURE; an error is printed. Then, in a larger window with
// LARGE_PICTURE (PICTURE without it): window-fit.png (fitted), window-100.png
// (100 %, the cursor's pixel in the status bar), window-running.png (an
// analysis in progress) and window-overlay.png (the shadows over the picture).
// Then window-fitted.png (LARGE_PICTURE as it opens, fitted and centred),
// window-stretch.png (the ratio image of PICTURE with its contrast
// stretched), window-progress.png (Ratio Image of LONG_PICTURE, LARGE_PICTURE
// without it, with its percentage and time left) and window-about.png (the
// About box).
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "tests/app/app_fixture.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: app_screenshots PICTURE OUT_DIR [LARGE_PICTURE [LONG_PICTURE]]\n");
    return 2;
  }
  const std::string picture = argv[1];
  const QString out = QString::fromLocal8Bit(argv[2]);
  const std::string large = argc >= 4 ? argv[3] : picture;
  const std::string longer = argc == 5 ? argv[4] : large;

  sd::test::AnsweredWindow window;
  sd::TForm1& form = *window.form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;

  int status = 0;
  sd::TCompareDlg compare;
  sd::TDetailDlg detail;
  form.AttachDialogs(&compare, &detail);
  bool paletted = false;  // 256 colours keep the larger window's photographs small
  auto shoot = [&](const char* state, QWidget* widget = nullptr, const char* prefix = "/window-", int wait = 200) {
    QTest::qWait(wait);
    for (const std::string& text : window.errors->shown) std::fprintf(stderr, "%s: %s\n", state, text.c_str());
    if (!window.errors->shown.empty()) status = 1;
    window.errors->shown.clear();
    const QString path = out + prefix + state + ".png";
    QImage image = (widget ? widget : &form)->grab().toImage();
    if (paletted) image = image.convertToFormat(QImage::Format_Indexed8);
    if (!image.save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      status = 1;
    }
  };
  shoot("start");
  window.Load(picture);
  shoot("loaded");
  window.Run(form.RatioImage1);
  shoot("ratio");
  window.Run(form.ShadowDetect1);
  shoot("detection");
  window.Run(form.ShadowCompensate1);
  shoot("compensation");
  form.Compare1->trigger();
  shoot("compare", &compare, "/dialog-");
  compare.accept();
  form.Detail1->trigger();
  shoot("detail", &detail, "/dialog-");
  detail.accept();

  form.resize(640, 540);
  paletted = true;
  window.Load(large);
  form.FitToWindow1->trigger();
  shoot("fit");
  form.ActualSize1->trigger();
  sd::ImagePane* pane = form.ImgOriginal;
  const QPointF at(260, 170);
  QMouseEvent move(QEvent::MouseMove, at, pane->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(pane, &move);
  shoot("100");
  form.FitToWindow1->trigger();
  form.RatioImage1->trigger();
  shoot("running", nullptr, "/window-", 0);  // before the worker's result can be applied
  window.Finish();
  window.Run(form.ShadowDetect1);
  form.ShadowOverlay1->trigger();
  shoot("overlay");
  form.ShadowOverlay1->trigger();

  // A fresh window of a desktop's size, for the window of daily work.
  sd::test::AnsweredWindow daily;
  sd::TForm1& work = *daily.form;
  work.show();
  if (!QTest::qWaitForWindowExposed(&work)) return 1;
  QTest::qWait(100);  // the window takes its designed size first
  work.resize(900, 640);
  auto shootDaily = [&](const char* state, QWidget* widget = nullptr, int wait = 200) {
    QTest::qWait(wait);
    for (const std::string& text : daily.errors->shown) std::fprintf(stderr, "%s: %s\n", state, text.c_str());
    if (!daily.errors->shown.empty()) status = 1;
    daily.errors->shown.clear();
    const QString path = out + "/window-" + state + ".png";
    QImage image = (widget ? widget : &work)->grab().toImage();
    if (!widget) image = image.convertToFormat(QImage::Format_Indexed8);  // photographs in 256 colours stay small
    if (!image.save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      status = 1;
    }
  };
  daily.Load(large);
  sd::ImagePane* opened = work.ImgOriginal;
  const QPointF over = opened->rect().center();
  QMouseEvent hover(QEvent::MouseMove, over, opened->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::processEvents();
  QApplication::sendEvent(opened, &hover);
  shootDaily("fitted");

  daily.Load(picture);
  daily.Run(work.RatioImage1);
  work.StretchContrast1->trigger();
  shootDaily("stretch");
  work.StretchContrast1->trigger();

  daily.Load(longer);
  work.RatioImage1->trigger();
  // Once the status bar has read the progress a few times.
  while (work.Busy() && work.StatusBar1->Busy()->value() < 40) QTest::qWait(2);
  shootDaily("progress", nullptr, 0);
  daily.Finish();

  QTimer::singleShot(300, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      shootDaily("about", box, 0);
      box->close();
    }
  });
  work.About1->trigger();
  return status;
}
