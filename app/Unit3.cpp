/*
 * Lays out a fixed-size dialog with one picture pane, a frame around it and a legend below.
 */
#include "app/Unit3.h"

#include "app/dialog_layout.h"

namespace sd {

TDetailDlg::TDetailDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DetailDlg"));
  SetUpFixedDialog(*this, 512, 475);
  OKBtn = MakeOkButton(*this, QPoint(428, 440));
  Image1 = new ImagePane(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(24, 24, 449, 401);
  Image1->SetProportional(true);
  // Made after the pane and so stacked above it; the picture shows through the frame's transparent
  // inside.
  Bevel1 = MakeBevel(*this, "Bevel1", QRect(16, 16, 465, 417), QFrame::Panel);
  StaticText1 = new QLabel(QString::fromUtf8(kDetailLegend), this);
  StaticText1->setObjectName(QStringLiteral("StaticText1"));
  StaticText1->setGeometry(112, 448, 253, 17);
}

}  // namespace sd
