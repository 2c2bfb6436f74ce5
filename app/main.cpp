// Start-up: the main window is created (its FormCreate sets the application state and the work
// folder), the splash shows for about a second, then the main window runs maximised until it is
// closed, which releases it together with the windows it owns.
#include <QApplication>
#include <QScreen>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/WindowServices.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vyrn Merger");
  vyrn::QtWindowServices services;

  auto* Form1 = new TForm1(services);
  Form1->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(Form1, &QObject::destroyed, &app, &QCoreApplication::quit);
  // Centred on the screen when the user restores it from maximised.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = Form1->frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    Form1->move(r.topLeft());
  }

  auto* Form2 = new TForm2();
  Form1->Form2 = Form2;
  Form2->ShowUntilDone();

  Form1->showMaximized();
  return app.exec();
}
