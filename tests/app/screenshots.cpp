// Draws the main window through one session into PNG files:
//   app_screenshots PICTURE OUT_DIR
// writes OUT_DIR/window-start.png, -loaded.png, -ratio.png, -detection.png,
// -compensation.png, and dialog-compare.png and dialog-detail.png. The file
// dialog answers PICTURE; an error is printed.
#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/Unit2.h"
#include "app/Unit3.h"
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
  sd::TCompareDlg compare;
  sd::TDetailDlg detail;
  form.AttachDialogs(&compare, &detail);
  auto shoot = [&](const char* state, QWidget* widget = nullptr, const char* prefix = "/window-") {
    QTest::qWait(200);
    for (const std::string& text : window.errors->shown) std::fprintf(stderr, "%s: %s\n", state, text.c_str());
    if (!window.errors->shown.empty()) status = 1;
    window.errors->shown.clear();
    const QString path = out + prefix + state + ".png";
    if (!(widget ? widget : &form)->grab().save(path)) {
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
  form.ShadowCompensate1->trigger();
  shoot("compensation");
  form.Compare1->trigger();
  shoot("compare", &compare, "/dialog-");
  compare.accept();
  form.Detail1->trigger();
  shoot("detail", &detail, "/dialog-");
  return status;
}
