// An auxiliary dialog that shows one detail picture, scaled to fit, with a
// legend of its gray levels. The application creates it hidden; View >
// Detail fills and opens it.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/image_pane.h"

namespace sd {

// The legend under the picture: black is background, gray the expansion,
// white the shadow.
inline constexpr const char* kDetailLegend =
    "\u9ed1\u8272:\u80cc\u666f\u90e8\u4efd\uff0c\u7070\u8272:\u64f4\u5f35\u90e8\u4efd\uff0c"
    "\u767d\u8272:\u9670\u5f71\u90e8\u4efd";

class TDetailDlg : public QDialog {
 public:
  // The dialog with its fixed layout, hidden and centred on the screen.
  explicit TDetailDlg(QWidget* parent = nullptr);

  // Members in their declared order; the widgets belong to the dialog.
  QPushButton* OKBtn;
  ImagePane* Image1;
  QFrame* Bevel1;
  QLabel* StaticText1;
};

}  // namespace sd
