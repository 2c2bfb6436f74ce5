#include "output/gui/Unit4.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/Controls.h"
#include "app/Unit1.h"

TForm4::TForm4(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle("Movra");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
}

void TForm4::ShowPicture(const vyrn::Picture& picture) {
  // The image carries the window's device pixel ratio, so a desktop scaled to 150 % or 200 %
  // does not stretch it: a stretched interlaced picture no longer matches the lens sheet.
  image_ = vyrn::ToQImage(picture);
  image_.setDevicePixelRatio(devicePixelRatioF());
  update();
}

void TForm4::FormClick() { close(); }

void TForm4::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  // The window may have moved to a screen of another scale since the copy was made.
  if (image_.devicePixelRatio() != devicePixelRatioF()) image_.setDevicePixelRatio(devicePixelRatioF());
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image_);
}

void TForm4::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  image_ = QImage();
  // The native window and its back buffer go once the hide has been handled; the object stays,
  // owned by the main window.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) destroy();
  });
}

void TForm4::keyPressEvent(QKeyEvent* event) {
  // A view over the whole desktop without a border: Escape leaves it, as a click does.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    FormClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm4::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

void TForm4::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) FormClick();
}

// ---- the main window's photo view ----------------------------------------------------------------

void TForm1::Image1Click() {
  auto* view = new TForm4(this);
  Form4 = view;
  view->setGeometry(Services->WorkArea());
  view->show();
  view->activateWindow();  // for Escape
  view->ShowPicture(State.WorkPicture);
}
