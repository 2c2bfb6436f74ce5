#pragma once
// Start-up as the program runs it: the main window is created (its FormCreate sets the application
// state and the work folder), the splash shows for about a second, then the main window is shown
// maximised and imports the photos named on the command line, if any.
#include <QStringList>

#include "app/WindowServices.h"

class TForm1;

namespace vyrn {

// The photos named on the program's command line, as the open dialog would give them: full paths
// (relative names taken from the current folder), in the order given. `arguments` is
// QCoreApplication::arguments(): the program first, and Qt's own options (-platform, -style, ...)
// already taken out by QApplication. Every other argument names a file, existing or not; an empty
// one names nothing.
QStringList PhotoArguments(const QStringList& arguments);

// Creates the main window and the splash, waits for the splash, shows the main window maximised
// and, once the event loop runs, imports `photos` exactly as Ad does with the same files chosen
// (a file that cannot be read shows its message). The window deletes itself when it is closed.
// `services` must outlive it.
TForm1* StartUp(WindowServices& services, const QStringList& photos);

}  // namespace vyrn
