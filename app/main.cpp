// The desktop program: photos named on the command line ("Open with" in a file manager) are
// imported once the main window is shown, as if chosen with Ad. --help and --version answer on
// standard output and end, before any window or display is needed.
#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Startup.h"
#include "app/Unit1.h"
#include "output/AtomicFile.h"

namespace {

constexpr const char* kHelp =
    "usage: vyrn-merger [PHOTO]...\n"
    "Vyrn Merger: pictures for glasses-free 3D screens (LCDs with a slanted lens sheet).\n"
    "Opens the main window; the photos named are imported once it is shown, as if chosen with\n"
    "Ad. Qt's own options (-platform NAME, -style NAME, ...) are taken by the toolkit.\n"
    "The batch tool vyrn does the merge and the calibration pattern from a shell.\n"
    "\n"
    "  -h, --help     this text\n"
    "  --version      the version of vyrn-merger\n";

constexpr const char* kVersion = "vyrn-merger (Vyrn Merger) " VYRN_VERSION "\n";

// 0 once the text is out, 1 when it could not be written (a full disk, a closed pipe).
int Print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "vyrn-merger: write error on standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Print(kHelp);
    if (std::strcmp(argv[i], "--version") == 0) return Print(kVersion);
  }
  // A save cut short by SIGTERM or a closed terminal leaves no temporary beside the picture.
  vyrn::RemoveTemporariesOnSignals();
  // Takes Qt's own options (-platform, -style, ...) out of the arguments before they are read.
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vyrn Merger");
  vyrn::QtWindowServices services;

  TForm1* Form1 = vyrn::StartUp(services, vyrn::PhotoArguments(QCoreApplication::arguments()));
  QObject::connect(Form1, &QObject::destroyed, &app, &QCoreApplication::quit);
  return app.exec();
}
