/*
 * Lays out the status line and switches its left part between a message at rest and a stage,
 * progress bar and Cancel button while a command runs. ShowBusy stores the stage name that
 * ShowProgress builds on, so it comes first; HideBusy brings the message back. The fields take
 * their width from a sample text and shorten what they draw, so new text does not shift the
 * layout.
 */
#include "app/status_bar.h"

#include <QPainter>

namespace sd {

StatusField::StatusField(QWidget* parent, const char* name, const char* widest)
    : QLabel(parent), widest_(QString::fromLatin1(widest)) {
  setObjectName(QString::fromLatin1(name));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The width comes from the sample text, not the current one, so setText leaves it unchanged; the
// height is still the label's own.
QSize StatusField::sizeHint() const {
  const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
  return {fontMetrics().horizontalAdvance(widest_) + margins + 4, QLabel::sizeHint().height()};
}

// A field may shrink to nothing: the window's least width is never the
// fields'.
QSize StatusField::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void StatusField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

WindowStatusBar::WindowStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar1"));
  setSizeGripEnabled(true);
  // The message and the stage take what the fields leave.
  message_ = new StatusField(this, "MessageField", "");
  stage_ = new StatusField(this, "Stage", "Computing the ratio image: Smoothing, 10 s left");
  stage_->hide();
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("Busy"));
  busy_->setRange(0, 100);
  busy_->setMaximumWidth(90);
  busy_->setTextVisible(true);
  busy_->setFormat(QStringLiteral("%p %"));
  busy_->hide();
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  // Escape works only while the button is shown, since Qt does not fire a hidden widget's
  // shortcut.
  cancel_->setShortcut(Qt::Key_Escape);
  cancel_->hide();
  // The message and the progress share the left, stretching part.
  addWidget(message_, 1);
  addWidget(stage_, 1);
  addWidget(busy_);
  addWidget(cancel_);
  size_ = new StatusField(this, "SizeField", "99999 x 99999 pixels");
  zoom_ = new StatusField(this, "ZoomField", "3200 %");
  pixel_ = new StatusField(this, "PixelField", "x 9999, y 9999: R 255 G 255 B 255");
  map_ = new StatusField(this, "MapField", "map 9999999.99, 9999999.99");
  crs_ = new StatusField(this, "CrsField", "Estonian Coordinate System of 1997");
  shadow_ = new StatusField(this, "ShadowField", "shadow 100.0 %");
  stretch_ = new StatusField(this, "StretchField", "stretched");
  for (QLabel* label : {size_, zoom_, pixel_, map_, crs_, shadow_, stretch_}) addPermanentWidget(label);
  // With no picture or detection yet, the map, CRS, shadow and stretch fields start hidden.
  ShowGeoreferenced(false);
  ShowShadowShare("");
  ShowStretch(false);
}

void WindowStatusBar::ShowGeoreferenced(bool on) {
  map_->setVisible(on);
  crs_->setVisible(on);
}

void WindowStatusBar::ShowBusy(const QString& stage, bool measured) {
  message_->hide();
  // Without this, HideBusy would bring the old message back after the command.
  message_->clear();
  stageName_ = stage;
  stage_->setText(stage);
  // A range of 0 to 0 makes Qt show a moving bar without a percentage.
  busy_->setRange(0, measured ? 100 : 0);
  busy_->setValue(0);
  for (QWidget* widget : std::initializer_list<QWidget*>{stage_, busy_, cancel_}) widget->show();
}

void WindowStatusBar::ShowProgress(int percent, const std::string& detail) {
  busy_->setValue(percent);
  // Starts from the stored name, not the label's text, so each detail replaces the last: "Saving"
  // with "5 s left" gives "Saving: 5 s left".
  stage_->setText(detail.empty() ? stageName_ : stageName_ + QStringLiteral(": ") + QString::fromStdString(detail));
}

void WindowStatusBar::HideBusy() {
  for (QWidget* widget : std::initializer_list<QWidget*>{stage_, busy_, cancel_}) widget->hide();
  message_->show();
}

void WindowStatusBar::Show(QLabel* field, const std::string& text) {
  field->setText(QString::fromStdString(text));
  field->update();
}

void WindowStatusBar::ShowWhileSaid(QLabel* field, const std::string& text) {
  Show(field, text);
  field->setVisible(!text.empty());
}

}  // namespace sd
