// The desktop window of the shadow detection: the main window first, then
// the two auxiliary dialogs, which stay hidden; the event loop runs until the
// main window closes.
//   shadowdetect-gui [PICTURE]
// opens PICTURE at start, as "Load Image" would.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/error_text.h"
#include "app/qt_prompts.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "core/plane_memory.h"

namespace {

constexpr const char* kUsage =
    "Usage: shadowdetect-gui [PICTURE]\n"
    "Opens the window of the shadow detection, with PICTURE loaded if given (every format the\n"
    "command line reads). Qt's own options (-platform, -style, ...) are taken as well.\n"
    "The command line for batches and large pictures: shadowdetect --help.\n";

// Asked for help, or with no display to open the window on, the program
// says so in words rather than opening a window or failing in Qt's.
bool AnswersWithoutAWindow(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return true;
    }
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool chosen = platform != nullptr && *platform != '\0';
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return false;
  if (!chosen && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fputs("shadowdetect-gui: there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not "
               "set); run it in a desktop session, or use shadowdetect, the command line\n",
               stderr);
    std::exit(1);
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswersWithoutAWindow(argc, argv)) return 0;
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
