/*
 * Creates all the bar's widgets once, as hidden children, and from then on only changes their text
 * and visibility. The stage label, busy bar and Cancel button appear and vanish as one group
 * around a running command. The other fields are permanent widgets, which Qt keeps to the right
 * and does not cover with temporary messages.
 */
#include "app/status_bar.h"

namespace sd {

WindowStatusBar::WindowStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar1"));
  setSizeGripEnabled(true);
  auto field = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->hide();
    return label;
  };
  stage_ = field("Stage");
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("Busy"));
  busy_->setRange(0, 0);  // no honest percentage exists: a moving bar
  busy_->setMaximumWidth(120);
  busy_->setTextVisible(false);
  busy_->hide();
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  // Qt ignores the shortcut of a hidden button, so Escape triggers Cancel only between ShowBusy
  // and HideBusy.
  cancel_->setShortcut(Qt::Key_Escape);
  cancel_->hide();
  addWidget(stage_);
  addWidget(busy_);
  addWidget(cancel_);
  size_ = field("SizeField");
  zoom_ = field("ZoomField");
  pixel_ = field("PixelField");
  map_ = field("MapField");
  shadow_ = field("ShadowField");
  for (QLabel* label : {size_, zoom_, pixel_, map_, shadow_}) addPermanentWidget(label);
}

void WindowStatusBar::ShowBusy(const QString& stage) {
  stage_->setText(stage);
  for (QWidget* widget : std::initializer_list<QWidget*>{stage_, busy_, cancel_}) widget->show();
}

void WindowStatusBar::HideBusy() {
  for (QWidget* widget : std::initializer_list<QWidget*>{stage_, busy_, cancel_}) widget->hide();
}

void WindowStatusBar::Show(QLabel* field, const std::string& text) {
  // An empty text also replaces the old one, so a hidden field holds no stale value.
  field->setText(QString::fromStdString(text));
  field->setVisible(!text.empty());
}

}  // namespace sd
