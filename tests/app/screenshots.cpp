// Draws the main window through one session into PNG files:
//   app_screenshots PICTURE OUT_DIR
// writes OUT_DIR/window-start.png, -loaded.png, -ratio.png and
// -detection.png. The file dialog answers PICTURE; an error is printed.
#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <string>

#include "tests/app/app_fixture.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_screenshots PICTURE OUT_DIR\n");
    return 2;
  }
  const std::string picture = argv[1];
  const QString out = QString::fromLocal8Bit(argv[2]);

  sd::test::AnsweredWindow window;
  sd::TForm1& form = *window.form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;

  int status = 0;
  auto shoot = [&](const char* state) {
    QTest::qWait(200);
    for (const std::string& text : window.errors->shown) std::fprintf(stderr, "%s: %s\n", state, text.c_str());
    if (!window.errors->shown.empty()) status = 1;
    window.errors->shown.clear();
    const QString path = out + "/window-" + state + ".png";
    if (!form.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      status = 1;
    }
  };
  shoot("start");
  window.Load(picture);
  shoot("loaded");
  form.RatioImage1->trigger();
  shoot("ratio");
  form.ShadowDetect1->trigger();
  shoot("detection");
  return status;
}
