/*
 * Answers the windows' desktop requests with Qt's static calls and short-lived modal dialogs, plus
 * one POSIX permission check. Nothing is stored between calls: a file dialog is built from the
 * settings passed in and destroyed on return, so remembering the chosen name is up to the caller.
 * A cancelled dialog comes back as an empty list or string, and a missing primary screen as an
 * empty rectangle, so callers must test for these.
 */
#include "app/WindowServices.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include <cerrno>
#include <unistd.h>

namespace vyrn {
namespace {

// An open dialog that also takes typed names of files that do not exist (several at once, as
// "a.jpg" "b.jpg"). Qt's own check in ExistingFiles mode would refuse them; a typed folder still
// opens that folder.
class OpenFilesDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // Must be set before exec(), because accept() reads it when the user confirms.
  bool acceptTypedNames = false;

  void accept() override {
    const QStringList files = selectedFiles();
    if (!acceptTypedNames || files.isEmpty() || (files.size() == 1 && QFileInfo(files[0]).isDir())) {
      QFileDialog::accept();
      return;
    }
    // Calling the grandparent's version skips QFileDialog's existence check, and with it the
    // fileSelected signals; the caller reads the names from selectedFiles() instead.
    QDialog::accept();
  }
};

}  // namespace

void QtWindowServices::ShowError(QWidget* parent, const QString& message) {
  QMessageBox::critical(parent, QApplication::applicationName(), message);
}

void QtWindowServices::ShowFileError(QWidget* parent, const QString& message, const QString& details) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message, QMessageBox::Ok, parent);
  box.setInformativeText(details);
  box.exec();
}

QStringList QtWindowServices::ChooseOpenFiles(QWidget* parent, const FileDialogSettings& settings) {
  OpenFilesDialog dialog(parent);
  dialog.acceptTypedNames = settings.AcceptTypedNames;
  // Qt's own dialog: the same behaviour on every desktop, and typed names reach accept() above.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(settings.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setNameFilter(settings.Filter);
  dialog.selectFile(settings.FileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString QtWindowServices::ChooseSaveFile(QWidget* parent, const FileDialogSettings& settings) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Qt's option is the negative one, hence the inversion.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.ConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(settings.Filter);
  dialog.setDefaultSuffix(settings.DefaultSuffix);
  dialog.selectFile(settings.FileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  // value(0) yields an empty string for an empty list, where an index would be out of range.
  return dialog.selectedFiles().value(0);
}

void QtWindowServices::Beep() { QApplication::beep(); }

QRect QtWindowServices::PrimaryScreenPixels() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect g = screen->geometry();
  // Qt gives geometry in device-independent pixels: at ratio 1.25, a width of 1536 becomes 1920.
  const qreal ratio = screen->devicePixelRatio();
  return QRect(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
               qRound(g.height() * ratio));
}

QRect QtWindowServices::WorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void QtWindowServices::SetBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtWindowServices::RestoreCursor() { QApplication::restoreOverrideCursor(); }

QString QtWindowServices::ProgramFolder() { return QCoreApplication::applicationDirPath(); }

bool QtWindowServices::FolderReadOnly(const QString& folder) {
  if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) return false;
  // Other errors, such as ENOENT, also return false, so false does not prove the folder is
  // writable.
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

QString QtWindowServices::UserCacheFolder() {
  const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
  // An unset or relative value falls through to the home folder; cleanPath turns "/tmp/c/" into
  // "/tmp/c".
  if (QDir::isAbsolutePath(configured)) return QDir::cleanPath(configured);
  return QDir::homePath() + "/.cache";
}

}  // namespace vyrn
