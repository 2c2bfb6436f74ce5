// Commands on controls the main window keeps hidden: the animated GIF of a merge's views, the
// rotation of the working picture, and the two shapes that switch the merge mode.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include "app/Unit1.h"
#include "app/WindowServices.h"
#include "output/GifExport.h"
#include "output/Rotate.h"

namespace {

// The GIF is made from the merge's view strips, which exist only while a merge runs.
constexpr const char* kMergeFirst = "Merge the photos first: the GIF is made from the views of a merge";

QString PicturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
  return QDir::homePath();
}

// BitBtn1 is disabled while the export runs and enabled again however it ends.
class DisabledWhile {
 public:
  explicit DisabledWhile(QWidget* widget) : widget_(widget) { widget_->setEnabled(false); }
  ~DisabledWhile() { widget_->setEnabled(true); }
  DisabledWhile(const DisabledWhile&) = delete;
  DisabledWhile& operator=(const DisabledWhile&) = delete;

 private:
  QWidget* widget_;
};

}  // namespace

void TForm1::BitBtn6Click() {
  if (State.ViewStrips.empty()) throw vyrn::Error(kMergeFirst);
  // The user names the file: nothing is written where the user did not ask for it. The dialog
  // starts from the last GIF saved in this run, else from the pictures folder.
  vyrn::FileDialogSettings dialog = GifDialog;
  if (QFileInfo(dialog.FileName).isRelative())
    dialog.FileName = QDir(PicturesFolder()).filePath(dialog.FileName);
  const QString path = Services->ChooseSaveFile(this, dialog);
  if (path.isEmpty()) return;

  vyrn::BusyCursor busy(*Services);
  DisabledWhile disabled(BitBtn1);
  const std::string target = QFile::encodeName(path).toStdString();
  vyrn::OnFile(target, [&] {
    vyrn::ExportGif(State.ViewStrips, State.PhotoCount, State.OutputWidth, State.OutputHeight, target,
                    [this](int step) {
                      ProgressBar1->setValue(ProgressBar1->value() + step);
                      ProgressBar1->repaint();
                    });
  });
  GifDialog.FileName = path;
}

void TForm1::Button4Click() {
  // The photo area keeps showing the earlier picture; saving and the full-screen view take the
  // rotated one.
  State.WorkPicture = vyrn::RotateCounterClockwise(State.WorkPicture);
}

void TForm1::Shape1MouseUp(Qt::MouseButton, int, int) {
  (RadioButton1->isChecked() ? RadioButton2 : RadioButton1)->setChecked(true);
}

void TForm1::Shape2MouseUp(Qt::MouseButton, int, int) {
  (RadioButton2->isChecked() ? RadioButton1 : RadioButton2)->setChecked(true);
}
