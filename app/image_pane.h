// A picture pane: a widget that shows one Bitmap at its own size, anchored at
// its top-left corner, neither stretched nor centred. With AutoSize on, the
// pane takes the size of every new picture whose width and height are both
// positive; its position never changes.
#pragma once

#include <QImage>
#include <QWidget>

#include "picture/bitmap.h"

namespace sd {

class ImagePane : public QWidget {
 public:
  // A pane with no picture (an empty bitmap), AutoSize off.
  explicit ImagePane(QWidget* parent = nullptr);

  const Bitmap& Picture() const { return picture_; }
  // Replaces the picture, applies AutoSize and repaints.
  void SetPicture(Bitmap picture);

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);

  // Proportional on: the picture is drawn scaled to fit the pane, its aspect
  // kept, centred; off (the default): at its own size from the top-left.
  bool Proportional() const { return proportional_; }
  void SetProportional(bool on);
  // Where the picture is drawn, in the pane's coordinates.
  QRect DrawnRect() const;

  // The picture as the pane draws it (a null image when the picture is empty).
  const QImage& Shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PictureChanged();

  Bitmap picture_;
  QImage shown_;
  bool autoSize_ = false;
  bool proportional_ = false;
};

// `bitmap` as a QImage: 24-bit as BGR888, 8-bit as Indexed8 with the
// bitmap's palette. An empty bitmap gives a null image.
QImage ToQImage(const Bitmap& bitmap);

}  // namespace sd
