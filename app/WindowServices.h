#pragma once
// Everything the windows ask of the desktop goes through this seam: the standard error box, the
// open and save dialogs, the screen's size, the beep, the busy cursor, the program's folder and the
// user's cache folder.
// QtWindowServices is the real desktop; tests replace the dialogs, the error box and the beep with
// a recording fake that never blocks.
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace vyrn {

// What a file dialog shows. The window keeps one of these per dialog for the whole run, so a
// dialog offers the name chosen last time.
struct FileDialogSettings {
  QString FileName;               // name (or full path) offered when the dialog opens
  QString Filter;                 // Qt filter entries, ";;" between them, e.g. "bmp (*.bmp)"
  QString DefaultSuffix;          // added to a name typed without extension ("" = none)
  bool MultiSelect = false;       // several files may be chosen (open dialog)
  bool AcceptTypedNames = false;  // a typed name is accepted even when no such file exists
  bool ConfirmOverwrite = false;  // ask before replacing an existing file (save dialog)
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // The standard error box with the exact message; returns when the user has closed it.
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
  // The same box for a failure tied to one file: `details` (the file, and what is wrong with it
  // when the message does not say) below the message.
  virtual void ShowFileError(QWidget* parent, const QString& message, const QString& details) = 0;
  // Full paths of the chosen files; empty when the user cancelled.
  virtual QStringList ChooseOpenFiles(QWidget* parent, const FileDialogSettings& settings) = 0;
  // Full path to write; empty when the user cancelled.
  virtual QString ChooseSaveFile(QWidget* parent, const FileDialogSettings& settings) = 0;
  virtual void Beep() = 0;
  // The primary screen in physical pixels: the size a picture must have to land pixel for pixel.
  virtual QRect PrimaryScreenPixels() = 0;
  // The desktop work area (the screen less task bars), in the windows' own coordinates.
  virtual QRect WorkArea() = 0;
  // The hourglass for the whole application; calls nest, each SetBusyCursor needs one
  // RestoreCursor. Use BusyCursor below so every path restores it.
  virtual void SetBusyCursor() = 0;
  virtual void RestoreCursor() = 0;
  // Folder that holds the program file, without a trailing separator.
  virtual QString ProgramFolder() = 0;
  // True when `folder` exists but the program may not create anything in it, as for an installed
  // program's folder (/usr/bin); false for a missing folder.
  virtual bool FolderReadOnly(const QString& folder) = 0;
  // The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, otherwise ~/.cache.
  virtual QString UserCacheFolder() = 0;
};

// The desktop as Qt offers it: QMessageBox::critical, non-native QFileDialog, QApplication::beep,
// QApplication::setOverrideCursor.
class QtWindowServices : public WindowServices {
 public:
  void ShowError(QWidget* parent, const QString& message) override;
  void ShowFileError(QWidget* parent, const QString& message, const QString& details) override;
  QStringList ChooseOpenFiles(QWidget* parent, const FileDialogSettings& settings) override;
  QString ChooseSaveFile(QWidget* parent, const FileDialogSettings& settings) override;
  void Beep() override;
  QRect PrimaryScreenPixels() override;
  QRect WorkArea() override;
  void SetBusyCursor() override;
  void RestoreCursor() override;
  QString ProgramFolder() override;
  bool FolderReadOnly(const QString& folder) override;
  QString UserCacheFolder() override;
};

// Busy cursor for one scope: set on construction, restored on every way out.
class BusyCursor {
 public:
  explicit BusyCursor(WindowServices& services) : services_(services) { services_.SetBusyCursor(); }
  ~BusyCursor() { services_.RestoreCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  WindowServices& services_;
};

}  // namespace vyrn
