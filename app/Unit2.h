// An auxiliary dialog that sets four pictures side by side: the original, the
// ratio image, the shadow detection and the shadow compensation, each scaled
// to fit its frame. The application creates it hidden; View > Compare fills
// and opens it.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/image_pane.h"

namespace sd {

class TCompareDlg : public QDialog {
 public:
  // The dialog with its fixed layout, hidden and centred on the screen.
  explicit TCompareDlg(QWidget* parent = nullptr);

  // Members in their declared order; the widgets belong to the dialog.
  QPushButton* OKBtn;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QFrame* Bevel3;
  ImagePane* Image1;
  QFrame* Bevel4;
  QLabel* Label1;
  ImagePane* Image2;
  QLabel* Label2;
  ImagePane* Image3;
  QLabel* Label3;
  ImagePane* Image4;
  QLabel* Label4;
};

}  // namespace sd
