// The two auxiliary dialogs: layout, captions and texts; hidden once built.
#include <QTest>
#include <gtest/gtest.h>

#include "app/Unit2.h"
#include "app/Unit3.h"

namespace sd {
namespace {

// The expected name and place of one widget. Bounds of zero size mean that only the position is
// checked.
struct Placed {
  const QWidget* widget;
  const char* name;
  QRect bounds;
};

void ExpectPlaced(const std::vector<Placed>& widgets) {
  for (const Placed& p : widgets) {
    // Adds the widget's name to a failure, which would otherwise only show the shared line in the
    // loop.
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.widget->objectName(), p.name);
    if (p.bounds.isEmpty()) {
      EXPECT_EQ(p.widget->pos(), p.bounds.topLeft());  // sized to its text
    } else {
      EXPECT_EQ(p.widget->geometry(), p.bounds);
    }
  }
}

void ExpectOkButton(const QPushButton& button, QPoint topLeft) {
  EXPECT_EQ(button.text(), "OK");
  EXPECT_EQ(button.geometry(), QRect(topLeft, QSize(75, 25)));
  EXPECT_TRUE(button.isDefault());
}

TEST(Dialogs, CompareDialogLaysOutFourCaptionedPictures) {
  TCompareDlg dialog;
  EXPECT_TRUE(dialog.isHidden());
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  EXPECT_EQ(dialog.size(), QSize(633, 655));
  // Equal limits mean that the user cannot resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  ExpectOkButton(*dialog.OKBtn, QPoint(548, 624));
  // Each picture sits 8 pixels inside its bevel: 16 + 8 = 24 across, 32 + 8 = 40 down, and 281 -
  // 16 = 265 wide. Below it the bevel leaves room for the caption: the first picture ends at 40 +
  // 249 = 289, its caption starts at 296 and the bevel ends at 321.
  ExpectPlaced({
      {dialog.Bevel1, "Bevel1", QRect(16, 32, 281, 289)},   {dialog.Bevel2, "Bevel2", QRect(304, 32, 281, 289)},
      {dialog.Bevel3, "Bevel3", QRect(16, 328, 281, 289)},  {dialog.Bevel4, "Bevel4", QRect(304, 328, 281, 289)},
      {dialog.Image1, "Image1", QRect(24, 40, 265, 249)},   {dialog.Image2, "Image2", QRect(312, 40, 265, 249)},
      {dialog.Image3, "Image3", QRect(24, 336, 265, 249)},  {dialog.Image4, "Image4", QRect(312, 336, 265, 249)},
      {dialog.Label1, "Label1", QRect(112, 296, 0, 0)},     {dialog.Label2, "Label2", QRect(416, 296, 0, 0)},
      {dialog.Label3, "Label3", QRect(88, 592, 0, 0)},      {dialog.Label4, "Label4", QRect(368, 592, 0, 0)},
  });
  EXPECT_EQ(dialog.Label1->text(), "Original image");
  EXPECT_EQ(dialog.Label2->text(), "Ratio image");
  EXPECT_EQ(dialog.Label3->text(), "Shadow detection image");
  EXPECT_EQ(dialog.Label4->text(), "Shadow compensation image");
}

TEST(Dialogs, DetailDialogShowsOnePictureWithItsLegend) {
  TDetailDlg dialog;
  EXPECT_TRUE(dialog.isHidden());
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  EXPECT_EQ(dialog.size(), QSize(512, 475));
  ExpectOkButton(*dialog.OKBtn, QPoint(428, 440));
  // The same 8 pixel margin, here on all four sides: 449 + 16 = 465 and 401 + 16 = 417. The legend
  // has a fixed size, so its whole geometry is compared.
  ExpectPlaced({
      {dialog.Image1, "Image1", QRect(24, 24, 449, 401)},
      {dialog.Bevel1, "Bevel1", QRect(16, 16, 465, 417)},
      {dialog.StaticText1, "StaticText1", QRect(112, 448, 253, 17)},
  });
  EXPECT_EQ(dialog.StaticText1->text(), QString::fromUtf8("黑色:背景部份，灰色:擴張部份，白色:陰影部份"));
}

TEST(Dialogs, OkClosesWithTheOkResult) {
  TDetailDlg dialog;
  // Shown first, so that the later check on visibility proves that the click closed it.
  dialog.show();
  QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace sd
