/*
 * Lays out a dialog that shows four pictures in a two-by-two grid at fixed pixel positions. The
 * constructor sets up the window first and then makes each child with the dialog as parent, so Qt
 * deletes the children with it. The image panes start without a picture and scale whatever they
 * are given later to fit.
 */
#include "app/Unit2.h"

#include "app/dialog_layout.h"

namespace sd {
namespace {

ImagePane* MakeImage(QDialog& dialog, const char* name, QPoint topLeft) {
  auto* image = new ImagePane(&dialog);
  image->setObjectName(QString::fromLatin1(name));
  image->setGeometry(QRect(topLeft, QSize(265, 249)));
  image->SetProportional(true);
  return image;
}

}  // namespace

TCompareDlg::TCompareDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CompareDlg"));
  SetUpFixedDialog(*this, 633, 655);
  // Created in declared order, which is also the order they are drawn in.
  OKBtn = MakeOkButton(*this, QPoint(548, 624));
  Bevel1 = MakeBevel(*this, "Bevel1", QRect(16, 32, 281, 289), QFrame::Box);
  Bevel2 = MakeBevel(*this, "Bevel2", QRect(304, 32, 281, 289), QFrame::Box);
  Bevel3 = MakeBevel(*this, "Bevel3", QRect(16, 328, 281, 289), QFrame::Box);
  // Inset 8 pixels from the left, top and right of Bevel1 (24 = 16 + 8 and 24 + 265 = 297 - 8);
  // the 32 pixels left below it hold the caption.
  Image1 = MakeImage(*this, "Image1", QPoint(24, 40));
  Bevel4 = MakeBevel(*this, "Bevel4", QRect(304, 328, 281, 289), QFrame::Box);
  Label1 = MakeCaption(*this, "Label1", QStringLiteral("Original image"), QPoint(112, 296));
  Image2 = MakeImage(*this, "Image2", QPoint(312, 40));
  Label2 = MakeCaption(*this, "Label2", QStringLiteral("Ratio image"), QPoint(416, 296));
  Image3 = MakeImage(*this, "Image3", QPoint(24, 336));
  Label3 = MakeCaption(*this, "Label3", QStringLiteral("Shadow detection image"), QPoint(88, 592));
  Image4 = MakeImage(*this, "Image4", QPoint(312, 336));
  Label4 = MakeCaption(*this, "Label4", QStringLiteral("Shadow compensation image"), QPoint(368, 592));
}

}  // namespace sd
