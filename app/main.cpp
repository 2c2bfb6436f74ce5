// The desktop program: photos named on the command line ("Open with" in a file manager) are
// imported once the main window is shown, as if chosen with Ad.
#include <QApplication>

#include "app/Startup.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
  // Takes Qt's own options (-platform, -style, ...) out of the arguments before they are read.
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vyrn Merger");
  vyrn::QtWindowServices services;

  TForm1* Form1 = vyrn::StartUp(services, vyrn::PhotoArguments(QCoreApplication::arguments()));
  QObject::connect(Form1, &QObject::destroyed, &app, &QCoreApplication::quit);
  return app.exec();
}
