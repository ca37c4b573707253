/*
 * Draws a bitmap, and optionally a tinted mask over it, converting only the part that a repaint
 * needs. The setters store a value and request a repaint; a change of picture, zoom or automatic
 * sizing goes through PictureChanged, which also resets the scaled copies and may resize the pane.
 * DrawnRect is the shared mapping between picture and widget, on which painting, resizing and
 * PixelAt rest. paintEvent sends picture and mask through the same DrawLayer with different
 * converters, so both cover the same rectangle.
 */
#include "app/image_pane.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace sd {
namespace {

// Draws `layer` (a bitmap and its halved copies, mapped onto `drawn`) where
// `visible` needs it, each level pixel converted by `toImage`.
template <typename ToImage>
void DrawLayer(QPainter& painter, ScaledLevels& layer, const QSize& size, const QRect& drawn, const QRectF& visible,
               bool smooth, ToImage toImage) {
  const double scaleX = static_cast<double>(drawn.width()) / size.width();
  const double scaleY = static_cast<double>(drawn.height()) / size.height();
  const int level = layer.LevelFor(std::min(scaleX, scaleY));
  const Bitmap& bitmap = layer.Level(level);
  // The size of one level pixel in widget pixels, taken from the level's real width because
  // halving an odd width is not exact. A picture 100 wide drawn 50 wide has scaleX 0.5; on a copy
  // 50 wide the step is 0.5 * 100 / 50 = 1.
  const double stepX = scaleX * (size.width() / static_cast<double>(bitmap.Width()));
  const double stepY = scaleY * (size.height() / static_cast<double>(bitmap.Height()));
  // One level pixel more on each side, so that smoothing at the edge of the
  // converted part reads real neighbours; the clip hides them.
  const int left = std::max(0, static_cast<int>(std::floor((visible.left() - drawn.left()) / stepX)) - 1);
  const int top = std::max(0, static_cast<int>(std::floor((visible.top() - drawn.top()) / stepY)) - 1);
  const int right = std::min(bitmap.Width(), static_cast<int>(std::ceil((visible.right() - drawn.left()) / stepX)) + 1);
  const int bottom =
      std::min(bitmap.Height(), static_cast<int>(std::ceil((visible.bottom() - drawn.top()) / stepY)) + 1);
  if (right <= left || bottom <= top) return;
  const QRect area(left, top, right - left, bottom - top);
  const QRectF target(drawn.left() + left * stepX, drawn.top() + top * stepY, area.width() * stepX,
                      area.height() * stepY);
  // Shrinking is smoothed in either mode; enlarging without `smooth` keeps hard pixel edges.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth || stepX < 1 || stepY < 1);
  painter.drawImage(target, toImage(bitmap, area));
}

}  // namespace

// `area` must lie inside the bitmap, as the rows are copied without a bounds check. A format other
// than Indexed8 is taken as three bytes per pixel in blue, green, red order.
QImage RegionImage(const Bitmap& bitmap, const QRect& area) {
  const bool gray = bitmap.Format() == PixelFormat::Indexed8;
  QImage image(area.width(), area.height(), gray ? QImage::Format_Indexed8 : QImage::Format_BGR888);
  if (image.isNull()) return image;  // too large for the display; nothing is drawn
  if (gray) {
    const LogicalPalette& palette = bitmap.Palette();
    // Indices beyond the palette's count stay black, so the table has a colour for any byte value.
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (int i = 0; i < palette.count && i < 256; ++i) {
      colours[i] = qRgb(palette.entries[i].red, palette.entries[i].green, palette.entries[i].blue);
    }
    image.setColorTable(colours);
  }
  const int bytes = bitmap.BytesPerPixel();
  for (int y = 0; y < area.height(); ++y) {
    // Copied row by row because QImage pads its scan lines to four bytes, so the two strides can
    // differ.
    std::memcpy(image.scanLine(y), bitmap.Row(area.top() + y) + area.left() * bytes,
                static_cast<std::size_t>(area.width()) * bytes);
  }
  return image;
}

QImage OverlayImage(const Bitmap& mask, const QRect& area, QColor colour, double opacity) {
  QImage image(area.width(), area.height(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  // One premultiplied colour per coverage value.
  QRgb table[256];
  for (int i = 0; i < 256; ++i) {
    // With opacity 0.5, a mask byte of 255 gives alpha 0.5: a channel of 200 is stored as 100 and
    // the alpha byte as 128. The colour channels must be scaled too, since the image format is
    // premultiplied.
    const double alpha = opacity * i / 255.0;
    auto channel = [alpha](int value) { return static_cast<int>(std::lround(value * alpha)); };
    table[i] = qRgba(channel(colour.red()), channel(colour.green()), channel(colour.blue()), channel(255));
  }
  for (int y = 0; y < area.height(); ++y) {
    const std::uint8_t* in = mask.Row(area.top() + y) + area.left();
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < area.width(); ++x) out[x] = table[in[x]];
  }
  return image;
}

ImagePane::ImagePane(QWidget* parent) : QWidget(parent) {}

void ImagePane::SetPicture(Bitmap picture) {
  picture_ = std::move(picture);
  PictureChanged();
}

void ImagePane::SetAutoSize(bool on) {
  autoSize_ = on;
  PictureChanged();
}

void ImagePane::SetZoom(double zoom) {
  zoom_ = zoom;
  PictureChanged();
}

void ImagePane::SetProportional(bool on) {
  proportional_ = on;
  update();
}

void ImagePane::SetOverlay(Bitmap mask) {
  overlay_ = std::move(mask);
  // The scaled copies belong to the former mask, so they are reset before the repaint can use
  // them.
  overlayLevels_.Reset(&overlay_);
  update();
}

// An empty list returns the picture to its own palette; paintEvent applies the grays only to an
// indexed picture whose palette is gray.
void ImagePane::SetDisplayGrays(QList<QRgb> grays) {
  displayGrays_ = std::move(grays);
  update();
}

void ImagePane::SetOverlayShown(bool on) {
  overlayShown_ = on;
  update();
}

void ImagePane::SetOverlayOpacity(double opacity) {
  overlayOpacity_ = std::clamp(opacity, 0.0, 1.0);
  update();
}

// Without proportional mode the picture starts at the widget's corner and follows the zoom, at
// least one pixel per side. In proportional mode the zoom is ignored and the picture is fitted and
// centred in the widget. No picture gives an empty rectangle, which makes PixelAt return nullopt.
QRect ImagePane::DrawnRect() const {
  if (picture_.Empty()) return QRect();
  if (!proportional_) {
    return QRect(0, 0, std::max(1, static_cast<int>(std::lround(picture_.Width() * zoom_))),
                 std::max(1, static_cast<int>(std::lround(picture_.Height() * zoom_))));
  }
  const QSize fitted = QSize(picture_.Width(), picture_.Height()).scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

std::optional<QPoint> ImagePane::PixelAt(QPoint position) const {
  const QRect drawn = DrawnRect();
  if (!drawn.contains(position)) return std::nullopt;
  // For a picture 100 wide drawn 200 wide from 0, position 151 maps to 151 * 100 / 200 = 75.5,
  // truncated to pixel 75.
  const int x = static_cast<int>((position.x() - drawn.left()) * static_cast<double>(picture_.Width()) / drawn.width());
  const int y = static_cast<int>((position.y() - drawn.top()) * static_cast<double>(picture_.Height()) / drawn.height());
  return QPoint(std::min(x, picture_.Width() - 1), std::min(y, picture_.Height() - 1));
}

void ImagePane::PictureChanged() {
  levels_.Reset(&picture_);
  if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0) resize(DrawnRect().size());
  update();
}

void ImagePane::paintEvent(QPaintEvent* event) {
  if (picture_.Empty()) return;
  const QRect drawn = DrawnRect();
  const QRectF visible = QRectF(event->rect()) & QRectF(drawn);
  if (visible.isEmpty()) return;
  QPainter painter(this);
  painter.setClipRect(event->rect());
  const QSize size(picture_.Width(), picture_.Height());
  // The halved copies of a gray picture are gray: the same grays draw them.
  const bool regray = !displayGrays_.isEmpty() && picture_.Format() == PixelFormat::Indexed8 &&
                      IsGrayPalette(picture_.Palette());
  DrawLayer(painter, levels_, size, drawn, visible, proportional_, [&](const Bitmap& bitmap, const QRect& area) {
    QImage image = RegionImage(bitmap, area);
    if (regray && image.format() == QImage::Format_Indexed8) image.setColorTable(displayGrays_);
    return image;
  });
  // A mask whose size differs from the picture's is not drawn, since its pixels would not line up
  // with it.
  const bool overlay = overlayShown_ && overlayOpacity_ > 0 && overlay_.Width() == picture_.Width() &&
                       overlay_.Height() == picture_.Height();
  if (overlay) {
    DrawLayer(painter, overlayLevels_, size, drawn, visible, proportional_,
              [this](const Bitmap& mask, const QRect& area) {
                return OverlayImage(mask, area, kOverlayColour, overlayOpacity_);
              });
  }
}

}  // namespace sd
