#pragma once
// Window services for tests: a desktop that never blocks. The error box, the dialogs and the beep
// are recorded instead of shown, dialog answers are scripted, the screen and the work area are
// whatever the test says, and the program folder is a scratch folder. The busy cursor is Qt's real
// override cursor and is also counted, so a test can check it was restored on every path.
#include <QList>
#include <QRect>
#include <QStringList>

#include <string>

#include "app/WindowServices.h"
#include "tests/support/TestData.h"

namespace vyrn::test {

class FakeServices : public QtWindowServices {
 public:
  QStringList Errors;                  // every message shown, in order
  QStringList ErrorDetails;            // the text below each of them (the file concerned), or empty
  QList<QStringList> OpenAnswers;      // next answers of the open dialog; none left = cancel
  QStringList SaveAnswers;             // next answers of the save dialog; none left = cancel
  QList<FileDialogSettings> OpenAsked; // what the open dialog was shown with
  QList<FileDialogSettings> SaveAsked;
  QList<int> BusyWhenAsked;            // busy cursors in force as each dialog was shown
  int Beeps = 0;
  int Busy = 0;       // busy cursors set and not yet restored
  int BusyCalls = 0;  // how often the busy cursor was set
  QString Folder;                      // the program's folder; a fresh scratch folder by default
  bool FolderIsReadOnly = false;       // the program's folder as an installed program's is
  QString Cache;                       // the user's cache folder; a scratch path, not yet created
  QRect Screen{0, 0, 1280, 800};
  QRect Work{0, 0, 1280, 770};

  FakeServices() {
    static int made = 0;
    Folder = QString::fromStdString(ScratchDir("program-" + std::to_string(++made)).string());
    Cache = QString::fromStdString((ScratchDir("home-" + std::to_string(made)) / ".cache").string());
  }

  void ShowError(QWidget*, const QString& message) override {
    Errors << message;
    ErrorDetails << QString();
  }
  // Through ShowError, so that a test's own ShowError sees every box.
  void ShowFileError(QWidget* parent, const QString& message, const QString& details) override {
    ShowError(parent, message);
    ErrorDetails.back() = details;
  }
  QStringList ChooseOpenFiles(QWidget*, const FileDialogSettings& s) override {
    OpenAsked << s;
    BusyWhenAsked << Busy;
    return OpenAnswers.isEmpty() ? QStringList() : OpenAnswers.takeFirst();
  }
  QString ChooseSaveFile(QWidget*, const FileDialogSettings& s) override {
    SaveAsked << s;
    BusyWhenAsked << Busy;
    return SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst();
  }
  void Beep() override { ++Beeps; }
  void SetBusyCursor() override {
    ++Busy, ++BusyCalls;
    QtWindowServices::SetBusyCursor();
  }
  void RestoreCursor() override {
    --Busy;
    QtWindowServices::RestoreCursor();
  }
  QRect PrimaryScreenPixels() override { return Screen; }
  QRect WorkArea() override { return Work; }
  QString ProgramFolder() override { return Folder; }
  bool FolderReadOnly(const QString& folder) override {
    return (FolderIsReadOnly && folder == Folder) || QtWindowServices::FolderReadOnly(folder);
  }
  QString UserCacheFolder() override { return Cache; }
};

}  // namespace vyrn::test
