#include "app/qt_prompts.h"

#include <QMessageBox>

#include "app/error_text.h"

namespace sd {

QtPictureDialog::QtPictureDialog(QWidget* parent, Mode mode) : dialog_(parent) {
  // Qt's own dialog matches name filters without regard to letter case
  // (platform dialogs may not), and behaves the same on every desktop.
  dialog_.setOption(QFileDialog::DontUseNativeDialog);
  // A name typed for a file that does not exist is accepted; opening it then
  // fails with the reader's message.
  dialog_.setFileMode(QFileDialog::AnyFile);
  if (mode == Mode::Open) {
    dialog_.setNameFilters({QString::fromLatin1(kOpenFilter), QString::fromLatin1(kAnyFileFilter)});
    dialog_.setAcceptMode(QFileDialog::AcceptOpen);
    dialog_.setWindowTitle(QStringLiteral("Open"));
  } else {
    dialog_.setNameFilter(QString::fromLatin1(mode == Mode::Save ? kPictureFilter : kMaskFilter));
    dialog_.setAcceptMode(QFileDialog::AcceptSave);
    dialog_.setWindowTitle(QStringLiteral("Save As"));
    // An existing file is replaced without a question, and the name is used
    // exactly as typed: no extension is added.
    dialog_.setOption(QFileDialog::DontConfirmOverwrite);
  }
}

std::optional<std::string> QtPictureDialog::Execute() {
  if (dialog_.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog_.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  dialog_.selectFile(files.front());
  return QFile::encodeName(files.front()).toStdString();
}

void QtPictureDialog::Propose(const std::string& folder, const std::string& name) {
  if (!folder.empty()) dialog_.setDirectory(QFile::decodeName(folder.c_str()));
  if (!name.empty()) dialog_.selectFile(QFile::decodeName(name.c_str()));
}

void MessageBoxErrorDisplay::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok, parent_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace sd
