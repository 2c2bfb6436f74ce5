#include "calibration/gui/StepArrows.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>

StepArrows::StepArrows(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  // Drawn as glyphs: the style's own arrows stay a few pixels small however large the buttons.
  up_->setText(QString::fromUtf8("\u25B2"));
  down_->setText(QString::fromUtf8("\u25BC"));
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void StepArrows::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  SetPosition(position_);
}

void StepArrows::SetPosition(std::int64_t position) {
  position_ = static_cast<int>(std::clamp<std::int64_t>(position, minimum_, maximum_));
}

void StepArrows::SetBuddy(QLineEdit* edit) {
  if (buddy_) buddy_->removeEventFilter(this);
  buddy_ = edit;
  if (buddy_) buddy_->installEventFilter(this);
}

void StepArrows::Step(int direction) {
  // 64-bit so that a large increment cannot wrap around before it meets the limit.
  const int before = position_;
  stepped_ = true;
  SetPosition(std::int64_t{position_} + std::int64_t{direction} * increment_);
  if (buddy_) buddy_->setText(QLocale().toString(position_));
  if (position_ != before) emit Clicked();
}

bool StepArrows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StepArrows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
  // Arrows as large as the buttons allow, so they read at the test screen's distance.
  QFont arrows = font();
  arrows.setPixelSize(std::max(std::min(half, width()) * 3 / 5, 6));
  up_->setFont(arrows);
  down_->setFont(arrows);
}
