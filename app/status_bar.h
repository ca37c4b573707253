// The main window's status bar: the picture's size, the zoom, the pixel
// under the cursor with its value and map coordinates, the share of shadow
// after a detection, and, while a command runs on its worker thread, what it
// is doing with a busy indicator and a Cancel button.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <string>

namespace sd {

class WindowStatusBar : public QStatusBar {
 public:
  explicit WindowStatusBar(QWidget* parent);

  // Each shows its text in its own field; an empty text hides the field.
  void ShowSize(const std::string& text) { Show(size_, text); }
  void ShowZoom(const std::string& text) { Show(zoom_, text); }
  void ShowPixel(const std::string& text) { Show(pixel_, text); }
  void ShowMap(const std::string& text) { Show(map_, text); }
  void ShowShadowShare(const std::string& text) { Show(shadow_, text); }

  // Shows `stage` with the busy indicator and the Cancel button.
  void ShowBusy(const QString& stage);
  void HideBusy();

  QLabel* Size() const { return size_; }
  QLabel* ZoomField() const { return zoom_; }
  QLabel* Pixel() const { return pixel_; }
  QLabel* Map() const { return map_; }
  QLabel* ShadowShare() const { return shadow_; }
  QLabel* Stage() const { return stage_; }
  QProgressBar* Busy() const { return busy_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  static void Show(QLabel* field, const std::string& text);

  QLabel* stage_;
  QProgressBar* busy_;
  QPushButton* cancel_;
  QLabel* size_;
  QLabel* zoom_;
  QLabel* pixel_;
  QLabel* map_;
  QLabel* shadow_;
};

}  // namespace sd
