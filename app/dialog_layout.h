// Pieces shared by the two auxiliary dialogs, which are laid out at fixed
// pixel positions with a fixed border.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRect>

namespace sd {

// Gives `dialog` the caption "Dialog", a fixed client size and a border that
// cannot be resized, and places it centred on the primary screen.
void SetUpFixedDialog(QDialog& dialog, int clientWidth, int clientHeight);

// A sunken frame drawn around `bounds`; `shape` is QFrame::Box for an etched
// frame or QFrame::Panel for a lowered box. Its inside stays transparent.
QFrame* MakeBevel(QDialog& dialog, const char* name, const QRect& bounds, QFrame::Shape shape);

// The default "OK" button, 75 x 25 at `topLeft`, that closes the dialog with
// the OK result.
QPushButton* MakeOkButton(QDialog& dialog, QPoint topLeft);

// A caption label at `topLeft`, as wide and high as its text.
QLabel* MakeCaption(QDialog& dialog, const char* name, const QString& text, QPoint topLeft);

}  // namespace sd
