// A picture pane: a widget that shows one Bitmap anchored at its top-left
// corner, at its own size times the pane's zoom (1 unless the window zooms),
// neither stretched nor centred. With AutoSize on, the pane takes the zoomed
// size of every new picture whose width and height are both positive and
// keeps its position (the window places its panes). A pane can draw a
// shadow mask over its picture in a translucent colour, and a gray picture
// with other grays than its palette's (a display stretch).
//
// The pane converts only the part of the picture that a repaint exposes, and
// draws a zoomed-out picture from halved copies of it (scaled_levels.h), so
// that a 200-megapixel picture pans and zooms smoothly and is never held
// twice in full.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

#include "app/scaled_levels.h"
#include "core/bitmap.h"

namespace sd {

class ImagePane : public QWidget {
 public:
  // A pane with no picture (an empty bitmap), AutoSize off, zoom 1.
  explicit ImagePane(QWidget* parent = nullptr);

  const Bitmap& Picture() const { return picture_; }
  // Replaces the picture, applies AutoSize and repaints.
  void SetPicture(Bitmap picture);

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);

  // The drawn size over the picture's size (> 0); AutoSize follows it.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);

  // Proportional on: the picture is drawn scaled to fit the pane, its aspect
  // kept, centred; off (the default): at its zoomed size from the top-left.
  bool Proportional() const { return proportional_; }
  void SetProportional(bool on);
  // Where the picture is drawn, in the pane's coordinates.
  QRect DrawnRect() const;
  // The picture's pixel drawn at `position` (pane coordinates), if any.
  std::optional<QPoint> PixelAt(QPoint position) const;

  // The mask drawn over the picture while the overlay is shown: an 8-bit
  // gray bitmap of the picture's size, 255 where the colour covers the
  // picture fully, 0 where not at all; an empty bitmap draws nothing.
  const Bitmap& Overlay() const { return overlay_; }
  void SetOverlay(Bitmap mask);
  bool OverlayShown() const { return overlayShown_; }
  void SetOverlayShown(bool on);
  // The opacity of the colour where the mask is 255, 0..1.
  double OverlayOpacity() const { return overlayOpacity_; }
  void SetOverlayOpacity(double opacity);

  // Draws an 8-bit gray picture with these grays in place of its palette's
  // (contrast_stretch.h); empty: as its palette says. The picture is not
  // changed.
  void SetDisplayGrays(QList<QRgb> grays);
  bool DisplayGraysSet() const { return !displayGrays_.isEmpty(); }

  // The colour of the overlay: a saturated magenta, rare in aerial
  // photographs and visible over dark shadow and bright roof alike.
  static constexpr QColor kOverlayColour = QColor(255, 0, 170);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PictureChanged();

  Bitmap picture_;
  ScaledLevels levels_;
  Bitmap overlay_;
  ScaledLevels overlayLevels_;
  bool overlayShown_ = false;
  double overlayOpacity_ = 0.5;
  QList<QRgb> displayGrays_;
  bool autoSize_ = false;
  bool proportional_ = false;
  double zoom_ = 1;
};

// The part `area` of `bitmap` as a QImage: 24-bit as RGB888, 8-bit as
// Indexed8 with the bitmap's palette. `area` lies inside the bitmap.
QImage RegionImage(const Bitmap& bitmap, const QRect& area);

// The part `area` of an 8-bit coverage mask as `colour` at the coverage
// times `opacity`, premultiplied.
QImage OverlayImage(const Bitmap& mask, const QRect& area, QColor colour, double opacity);

}  // namespace sd
