#pragma once
// A desktop that never blocks: dialogs answer from queues, the error box and the beep are
// recorded, the screen and the work area are whatever the test says, and the busy cursor is a
// counter, so a test can see it restored on every path.
#include <QList>
#include <QRect>
#include <QStringList>

#include "app/WindowServices.h"

namespace vyrn::test {

class RecordingServices : public WindowServices {
 public:
  QStringList Errors;                    // every message shown, in order
  QList<QStringList> OpenAnswers;        // next answers of the open dialog; none left: cancel
  QStringList SaveAnswers;               // next answers of the save dialog; none left: cancel
  QList<FileDialogSettings> SaveAsked;   // what each save dialog offered
  QRect Screen{0, 0, 96, 60};            // primary screen, physical pixels
  QRect Work{0, 0, 640, 400};            // work area
  int Beeps = 0;
  int Busy = 0;       // cursors set and not yet restored
  int BusyCalls = 0;  // how often the busy cursor was set

  void ShowError(QWidget*, const QString& message) override { Errors << message; }
  QStringList ChooseOpenFiles(QWidget*, const FileDialogSettings&) override {
    return OpenAnswers.isEmpty() ? QStringList() : OpenAnswers.takeFirst();
  }
  QString ChooseSaveFile(QWidget*, const FileDialogSettings& settings) override {
    SaveAsked << settings;
    return SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst();
  }
  void Beep() override { ++Beeps; }
  QRect PrimaryScreenPixels() override { return Screen; }
  QRect WorkArea() override { return Work; }
  void SetBusyCursor() override { ++Busy, ++BusyCalls; }
  void RestoreCursor() override { --Busy; }
  QString ProgramFolder() override { return Folder; }

  QString Folder = "/tmp";
};

}  // namespace vyrn::test
