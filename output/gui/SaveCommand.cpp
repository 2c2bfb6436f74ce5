// Saving the working picture as a 24-bit BMP file named in the save dialog.
#include <QFile>

#include "app/Unit1.h"
#include "output/gui/VideoPlayer.h"
#include "output/BmpWriter.h"
#include "photos/PictureLoading.h"

void TForm1::BitBtn8Click() {
  if (vyrn::SaveVideoEntry(*this)) return;  // after a video was played: the interlaced video
  QString path = Services->ChooseSaveFile(this, SaveDialog2);
  if (path.isEmpty()) return;
  // A name typed without extension gets the dialog's; any other extension is used as typed.
  const std::string chosen = QFile::encodeName(path).toStdString();
  if (vyrn::FileExtension(chosen).empty()) path += "." + SaveDialog2.DefaultSuffix;
  SaveDialog2.FileName = path;
  // Written beside the target and renamed into place: an existing file is replaced without a
  // question, and a failed write leaves it as it was.
  const std::string target = QFile::encodeName(path).toStdString();
  vyrn::OnFile(target, [&] { vyrn::SaveBmpFile(State.WorkPicture, target); });
}
