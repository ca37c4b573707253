#include "app/image_pane.h"

#include <QPainter>
#include <cstring>
#include <utility>

namespace sd {

QImage ToQImage(const Bitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  const bool gray = bitmap.Format() == PixelFormat::Indexed8;
  QImage image(bitmap.Width(), bitmap.Height(), gray ? QImage::Format_Indexed8 : QImage::Format_BGR888);
  if (image.isNull()) return image;  // too large for the display; the pane stays blank
  if (gray) {
    const LogicalPalette& palette = bitmap.Palette();
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (int i = 0; i < palette.count && i < 256; ++i) {
      colours[i] = qRgb(palette.entries[i].red, palette.entries[i].green, palette.entries[i].blue);
    }
    image.setColorTable(colours);
  }
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(image.scanLine(y), bitmap.Row(y), bitmap.RowBytes());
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

void ImagePane::SetProportional(bool on) {
  proportional_ = on;
  update();
}

QRect ImagePane::DrawnRect() const {
  if (shown_.isNull()) return QRect();
  if (!proportional_) return QRect(QPoint(0, 0), shown_.size());
  const QSize fitted = shown_.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ImagePane::PictureChanged() {
  shown_ = ToQImage(picture_);
  if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0) {
    resize(picture_.Width(), picture_.Height());
  }
  update();
}

void ImagePane::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, proportional_);
  painter.drawImage(DrawnRect(), shown_);
}

}  // namespace sd
