// Puts the program's windows into a documented state on a real display and keeps them there
// until it is ended, so the screen can be captured for the user guide (tests/gui_output/
// screenshots.sh). Modes:
//   test-screen       the test screen opened from the main window, with a pattern drawn
//   full-screen-view  the full-screen view after a 1920 x 1080 merge of the photos given
// Prints "ready" once the windows are painted.
#include <QApplication>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/Unit1.h"
#include "app/WindowServices.h"
#include "calibration/gui/Unit3.h"

namespace {

// The desktop, with the open dialog answered by the photos named on the command line.
class SampleServices : public vyrn::QtWindowServices {
 public:
  QStringList Photos;
  QStringList ChooseOpenFiles(QWidget*, const vyrn::FileDialogSettings&) override { return Photos; }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vyrn Merger");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QStringList args = QApplication::arguments();
  if (args.size() < 2 || (args[1] != "test-screen" && args[1] != "full-screen-view")) {
    std::fprintf(stderr, "usage: %s test-screen | full-screen-view PHOTO...\n", argv[0]);
    return 2;
  }
  SampleServices services;
  services.Photos = args.mid(2);
  TForm1 form(services);
  form.setGeometry(services.WorkArea());
  form.show();

  if (args[1] == "test-screen") {
    form.BitBtn9->click();
    form.Form3->BitBtn1->click();
  } else {
    form.Button1->click();
    form.ComboBox1->setCurrentText("1920 x 1080");
    form.BitBtn10->click();
    form.Image1Click();
  }
  QTimer::singleShot(500, [] {
    std::puts("ready");
    std::fflush(stdout);
  });
  return QApplication::exec();
}
