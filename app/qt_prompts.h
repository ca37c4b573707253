// The window's prompts on Qt: picture file dialogs and the error message box.
#pragma once

#include <QFileDialog>
#include <QWidget>

#include "app/prompts.h"

namespace sd {

// The one filter of the picture dialogs: label "Image file" over the JPEG and
// BMP extensions. The dialogs match it in any letter case.
inline constexpr const char* kPictureFilter = "Image file (*.JPG *.JPEG *.BMP)";

// An open or save dialog on QFileDialog. It lives as long as its owner and
// reopens in the folder and with the name it last returned.
class QtPictureDialog : public PictureDialog {
 public:
  enum class Mode { Open, Save };
  // `parent` (may be null) is the window the dialog is modal to.
  QtPictureDialog(QWidget* parent, Mode mode);
  std::optional<std::string> Execute() override;

 private:
  QFileDialog dialog_;
};

// A modal message box: error icon, one OK button, caption "Shadow Detection",
// the text shown as plain text (a path with "<" is not markup).
class MessageBoxErrorDisplay : public ErrorDisplay {
 public:
  // `parent` (may be null) is the window the box is modal to.
  explicit MessageBoxErrorDisplay(QWidget* parent) : parent_(parent) {}
  void ShowError(const std::string& text) override;

 private:
  QWidget* parent_;
};

}  // namespace sd
