// The main window's status bar: the picture's size, the zoom, the pixel
// under the cursor with its value, its map coordinates and the CRS, the
// share of shadow after a detection and whether the ratio pane's contrast
// is stretched; while a command runs on its worker thread, how far it has
// come (percentage and time left) with a Cancel button; after a save, the
// file written.
//
// Every field keeps its place and width whatever it shows: a longer text is
// cut short, an empty field stays, and no text ever widens the window; in a
// window too narrow for them all, the fields share the width. Only the
// fields of what a command or a load leaves (the shadow share, the stretch,
// the map and the CRS) come and go, and only with that command.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <string>

namespace sd {

// A label of a fixed width (that of `widest`, a text as wide as the field's
// usual widest), which shrinks with the window but never grows with its
// text; a text too long is drawn cut short with an ellipsis.
class StatusField : public QLabel {
 public:
  StatusField(QWidget* parent, const char* name, const char* widest);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString widest_;
};

class WindowStatusBar : public QStatusBar {
 public:
  explicit WindowStatusBar(QWidget* parent);

  // The map and CRS fields are there for a georeferenced picture only (they
  // come and go with a load, never while the cursor moves).
  void ShowGeoreferenced(bool on);
  // Each shows its text in its own field; an empty text leaves it blank.
  void ShowSize(const std::string& text) { Show(size_, text); }
  void ShowZoom(const std::string& text) { Show(zoom_, text); }
  void ShowPixel(const std::string& text) { Show(pixel_, text); }
  void ShowMap(const std::string& text) { Show(map_, text); }
  void ShowCrs(const std::string& text) { Show(crs_, text); }
  // These two say what the last command or view choice left: there only
  // while they have something to say.
  void ShowShadowShare(const std::string& text) { ShowWhileSaid(shadow_, text); }
  void ShowStretch(bool on) { ShowWhileSaid(stretch_, on ? "stretched" : ""); }
  // Says what has happened (a file saved) in the message field, until the
  // next message or command.
  void ShowDone(const std::string& text) { Show(message_, text); }

  // Shows `stage` with the progress bar and the Cancel button; `percent`
  // (0..100) fills the bar, `detail` (the pass and the time left) goes
  // after the stage.
  // Without `measured` the bar only moves, the time spent after the stage.
  void ShowBusy(const QString& stage, bool measured);
  void ShowProgress(int percent, const std::string& detail);
  void HideBusy();

  QLabel* Size() const { return size_; }
  QLabel* ZoomField() const { return zoom_; }
  QLabel* Pixel() const { return pixel_; }
  QLabel* Map() const { return map_; }
  QLabel* Crs() const { return crs_; }
  QLabel* ShadowShare() const { return shadow_; }
  QLabel* Stretch() const { return stretch_; }
  QLabel* Message() const { return message_; }
  QLabel* Stage() const { return stage_; }
  QProgressBar* Busy() const { return busy_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  static void Show(QLabel* field, const std::string& text);
  static void ShowWhileSaid(QLabel* field, const std::string& text);

  QString stageName_;
  StatusField* message_;
  StatusField* stage_;
  QProgressBar* busy_;
  QPushButton* cancel_;
  StatusField* size_;
  StatusField* zoom_;
  StatusField* pixel_;
  StatusField* map_;
  StatusField* crs_;
  StatusField* shadow_;
  StatusField* stretch_;
};

}  // namespace sd
