#include "app/Unit2.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "app/Controls.h"

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle("About");
  setFixedSize(403, 292);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = rect();
    r.moveCenter(screen->geometry().center());
    move(r.topLeft());
  }

  Image1 = new vyrn::PictureView(this);
  Image1->setGeometry(rect());
  Label1 = new QLabel("Vyrn Merger 2.0", this);
  Label1->setGeometry(40, 104, 329, 29);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFont(vyrn::PlainFont(24));
  // The label lies over the picture area but keeps its clicks to itself.
  Label1->setAttribute(Qt::WA_NoMousePropagation);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
  connect(Image1, &vyrn::PictureView::clicked, this, &TForm2::Image1Click);
  Timer1->start();
}

void TForm2::Timer1Timer() { Timer1->stop(); }

void TForm2::Image1Click() {
  Timer1->stop();
  close();
}

void TForm2::ShowUntilDone() {
  show();
  // Sleeps until the next event; the timer's tick is one, so this ends within a second.
  while (Timer1->isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  hide();
}
