// The Qt file dialog as the window uses it, answered through its own widgets.
#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include "app/qt_prompts.h"

namespace sd {
namespace {

// Runs `answer` on the dialog once it is open, then Execute()s `dialog`.
// Whatever the answer does, the dialog is closed within ten seconds.
template <typename Answer>
std::optional<std::string> ExecuteAnswered(QtPictureDialog& dialog, Answer answer) {
  auto closeOpenDialog = [] {
    if (QWidget* open = QApplication::activeModalWidget()) open->close();
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, closeOpenDialog);
  guard.start(10000);
  QTimer::singleShot(0, [answer, closeOpenDialog] {
    auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(open, nullptr);
    answer(*open);
    closeOpenDialog();  // an answer that failed half-way must not leave the test waiting
  });
  return dialog.Execute();
}

TEST(PictureDialog, ListsPicturesInAnyLetterCaseAndReportsCancel) {
  QTemporaryDir folder;
  const QString root = folder.path();
  for (const char* name : {"a.jpg", "b.JPEG", "c.Bmp", "d.png", "e.txt", "f.Tif"}) std::ofstream((root + "/" + name).toStdString());
  QtPictureDialog dialog(nullptr, QtPictureDialog::Mode::Open);

  QStringList listed;
  const std::optional<std::string> chosen = ExecuteAnswered(dialog, [&](QFileDialog& open) {
    EXPECT_EQ(open.nameFilters(), (QStringList{"Image file (*.JPG *.JPEG *.BMP *.PNG *.TIF *.TIFF *.VRT *.JP2)",
                                               "All files (*)"}));
    open.setDirectory(root);
    auto* model = open.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex folderIndex = model->index(root);
    for (int i = 0; i < 200 && model->rowCount(folderIndex) < 5; ++i) QTest::qWait(10);
    QTest::qWait(50);  // let any late rows arrive too
    for (int row = 0; row < model->rowCount(folderIndex); ++row) {
      const QModelIndex index = model->index(row, 0, folderIndex);
      if (model->flags(index) & Qt::ItemIsEnabled) listed << model->fileName(index);
    }
    auto* name = open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("c.Bmp"));  // typed by the user
    static_cast<QDialog&>(open).accept();  // as the dialog's own button does
  });
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"a.jpg", "b.JPEG", "c.Bmp", "d.png", "f.Tif"}));
  EXPECT_EQ(chosen, (root + "/c.Bmp").toStdString());

  EXPECT_EQ(ExecuteAnswered(dialog, [](QFileDialog& open) { open.reject(); }), std::nullopt);
}

}  // namespace
}  // namespace sd
