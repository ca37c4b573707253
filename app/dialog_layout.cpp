/*
 * Builds the common parts of fixed-layout dialogs: the window set-up, frames, OK button and
 * captions. Each maker parents its widget to the dialog, which then owns it, and returns the
 * pointer for the caller to keep.
 */
#include "app/dialog_layout.h"

#include <QGuiApplication>
#include <QScreen>

namespace sd {

void SetUpFixedDialog(QDialog& dialog, int clientWidth, int clientHeight) {
  dialog.setWindowTitle(QStringLiteral("Dialog"));
  dialog.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  dialog.setFixedSize(clientWidth, clientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Relies on the size set above: on an available area 1920 pixels wide starting at 0, a
    // 633-wide dialog goes to x = 959 - 316 = 643.
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
}

QFrame* MakeBevel(QDialog& dialog, const char* name, const QRect& bounds, QFrame::Shape shape) {
  auto* bevel = new QFrame(&dialog);
  bevel->setObjectName(QString::fromLatin1(name));
  bevel->setFrameStyle(shape | QFrame::Sunken);
  bevel->setGeometry(bounds);
  return bevel;
}

QPushButton* MakeOkButton(QDialog& dialog, QPoint topLeft) {
  auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
  button->setObjectName(QStringLiteral("OKBtn"));
  button->setGeometry(QRect(topLeft, QSize(75, 25)));
  button->setDefault(true);
  QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
  return button;
}

QLabel* MakeCaption(QDialog& dialog, const char* name, const QString& text, QPoint topLeft) {
  auto* label = new QLabel(text, &dialog);
  label->setObjectName(QString::fromLatin1(name));
  label->move(topLeft);
  // Fits the label to its text; the top left corner stays put.
  label->adjustSize();
  return label;
}

}  // namespace sd
