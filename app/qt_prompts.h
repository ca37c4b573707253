// The window's prompts on Qt: picture file dialogs and the error message box.
#pragma once

#include <QFileDialog>
#include <QWidget>

#include "app/prompts.h"

namespace sd {

// The filter of the save dialog: label "Image file" over the JPEG and BMP
// extensions. The dialogs match their filters in any letter case.
inline constexpr const char* kPictureFilter = "Image file (*.JPG *.JPEG *.BMP)";
// The open dialog lists the geospatial rasters as well, and any file (every
// raster GDAL reads opens).
inline constexpr const char* kOpenFilter = "Image file (*.JPG *.JPEG *.BMP *.PNG *.TIF *.TIFF *.VRT *.JP2)";
inline constexpr const char* kAnyFileFilter = "All files (*)";
// The shadow mask is written in any format the command line writes; a TIFF
// becomes a georeferenced Cloud-Optimized GeoTIFF.
inline constexpr const char* kMaskFilter = "Shadow mask (*.TIF *.TIFF *.PNG *.BMP *.JPG *.JPEG)";

// An open or save dialog on QFileDialog. It lives as long as its owner and
// reopens in the folder and with the name it last returned.
class QtPictureDialog : public PictureDialog {
 public:
  enum class Mode { Open, Save, SaveMask };
  // `parent` (may be null) is the window the dialog is modal to.
  QtPictureDialog(QWidget* parent, Mode mode);
  std::optional<std::string> Execute() override;
  void Propose(const std::string& folder, const std::string& name) override;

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
