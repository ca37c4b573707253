// The desktop window of the shadow detection: the main window first, then
// the two auxiliary dialogs, which stay hidden; the event loop runs until the
// main window closes.
//   shadowdetect-gui [PICTURE]
// opens PICTURE at start, as "Load Image" would.
#include <QApplication>
#include <QFile>
#include <exception>

#include "app/error_text.h"
#include "app/qt_prompts.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "core/plane_memory.h"

int main(int argc, char* argv[]) {
  sd::plane_memory::KeepFreedMemory();  // each command replaces pictures and planes of the same size
  QApplication application(argc, argv);
  try {
    // The dialogs are made after the window, as designed, and destroyed
    // before it; the window only opens them.
    sd::TForm1 Form1;
    sd::TCompareDlg CompareDlg;
    sd::TDetailDlg DetailDlg;
    Form1.AttachDialogs(&CompareDlg, &DetailDlg);
    Form1.show();
    // Qt has taken its own options out of the arguments by now.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) Form1.LoadImageFile(QFile::encodeName(arguments.at(1)).toStdString());
    QApplication::exec();
  } catch (...) {
    sd::MessageBoxErrorDisplay(nullptr).ShowError(sd::ErrorDisplayText(sd::ErrorMessageOf(std::current_exception())));
  }
  // The program ends the same way after an error as after a normal close.
  return 0;
}
