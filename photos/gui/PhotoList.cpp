// The photo list: import, clear, reverse, delete, up, down, and the click on an entry. The list
// holds full paths in merge order; only the import sorts it, once, and loads its first photo.
#include <QCollator>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>

#include "app/Controls.h"
#include "align/gui/AlignController.h"
#include "app/Unit1.h"
#include "common/Arith.h"
#include "framing/Framing.h"
#include "output/gui/VideoPlayer.h"
#include "photos/PictureLoading.h"
#include "video/VideoReader.h"

namespace {

QStringList Entries(const QListWidget* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
  return entries;
}

// Replaces the entries; no entry is selected afterwards. The list's click signal stays silent:
// these are commands, not the user's selection.
void SetEntries(QListWidget* list, const QStringList& entries, int current) {
  const QSignalBlocker quiet(list);
  list->clear();
  list->addItems(entries);
  list->clearSelection();
  if (current >= 0 && current < list->count()) list->setCurrentRow(current, QItemSelectionModel::NoUpdate);
}

// The text of entry 0; a null text for an empty list.
QString FirstEntry(const QListWidget* list) { return list->count() > 0 ? list->item(0)->text() : QString(); }

// Makes entry i the only selected one and the current one.
void SelectOnly(QListWidget* list, int i) {
  const QSignalBlocker quiet(list);
  list->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
}

// The list entries for the chosen files: a multi-picture file or a quilt gives one entry per
// view, named after the file and the view (photos/PhotoViews.h), every other file its path.
// A video is one entry (output/gui/VideoPlayer.h).
QStringList EntriesForFiles(TForm1& form, const QStringList& files) {
  QStringList entries;
  for (const QString& file : files) {
    if (vyrn::IsVideoFileName(QFile::encodeName(file).toStdString())) {
      entries << vyrn::VideoEntriesForFile(form, file);
      continue;
    }
    for (const std::string& name : vyrn::PhotoViewNames(QFile::encodeName(file).toStdString()))
      entries << QFile::decodeName(QByteArray::fromStdString(name));
  }
  return entries;
}

}  // namespace

void TForm1::Button1Click() {
  const QStringList files = Services->ChooseOpenFiles(this, OpenDialog1);
  if (files.isEmpty()) return;
  ImportPhotos(files);
}

void TForm1::ImportPhotos(const QStringList& files) {
  if (files.isEmpty()) return;
  OpenDialog1.FileName = files.first();
  const QStringList chosen = EntriesForFiles(*this, files);
  if (chosen.isEmpty()) return;

  // One sort of the whole list, letter case ignored, in the user's locale; digits compare as
  // characters (img10 before img2). Later appends and moves keep their places.
  QStringList entries = Entries(ListBox1) + chosen;
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(false);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  SetEntries(ListBox1, entries, ListBox1->currentRow());

  Label4->setText(QString::number(ListBox1->count()));
  for (QPushButton* b : {BitBtn4, BitBtn1, BitBtn2, BitBtn3, BitBtn5, BitBtn7, BitBtn8, BitBtn10})
    b->setEnabled(true);
  UpdateListButtons();

  // Entry 0 of the sorted list, which need not be one of the files just chosen.
  try {
    FrameFirstPhoto();
  } catch (const vyrn::Error&) {
    // The list shows which photo it is, ready for Delete.
    PointAtEntry(0);
    throw;
  }
  Aligner->PhotosImported();
}

void TForm1::FrameFirstPhoto() {
  // Until the photo is in, the frame marks no photo of this list, and the size shown is no
  // photo's.
  framedEntry_.clear();
  StatusPanel[1]->setText("     Photo size");
  LoadFirstPhoto();
}

void TForm1::LoadFirstPhoto() {
  const std::string first = QFile::encodeName(ListBox1->item(0)->text()).toStdString();
  vyrn::Picture picture;
  if (std::optional<vyrn::Picture> view = vyrn::VideoEntryPicture(*this, ListBox1->item(0)->text()))
    picture = std::move(*view);
  else
    vyrn::OnFile(first, [&] { vyrn::LoadPhotoFile(first, picture); });
  ShowFirstPhoto(std::move(picture));
}

void TForm1::ShowFirstPhoto(vyrn::Picture picture) {
  const QString firstEntry = ListBox1->item(0)->text();
  const std::string first = QFile::encodeName(firstEntry).toStdString();
  State.WorkPicture = std::move(picture);
  State.PhotoWidth = State.WorkPicture.Width();
  State.PhotoHeight = State.WorkPicture.Height();
  try {
    State.PhotoAspect = vyrn::Round(vyrn::Div(State.PhotoWidth, State.PhotoHeight) * 10000);
  } catch (const vyrn::Error& e) {
    // 0 / 0 for a photo without pixels (an empty file): the box also says which and why.
    throw vyrn::FileError(first, e.what(), "The photo has no pixels: the file is empty.");
  }
  StatusPanel[1]->setText(
      QString("Photo size:  %1 x %2 pixels").arg(State.PhotoWidth).arg(State.PhotoHeight));
  Image1->SetFit(vyrn::PictureView::Fit::Stretch);
  Image1->SetPicture(State.WorkPicture);

  const vyrn::PhotoFit fit =
      vyrn::FitPhotoToView(State.PhotoWidth, State.PhotoHeight, Image1->width(), Image1->height());
  State.DisplayScale = fit.DisplayScale;
  State.DisplayOffsetX = fit.OffsetX;
  State.DisplayOffsetY = fit.OffsetY;
  cropClick();
  framedEntry_ = firstEntry;
}

void TForm1::FrameFirstPhotoIfChanged(const QString& firstBefore) {
  if (ListBox1->count() == 0 || FirstEntry(ListBox1) == firstBefore) return;
  FrameFirstPhoto();
  Aligner->PhotosImported();
}

void TForm1::BitBtn3Click() {
  StopPreview();
  SetEntries(ListBox1, {}, -1);
  Label4->setText("0");
}

void TForm1::BitBtn5Click() {
  StopPreview();
  const QString first = FirstEntry(ListBox1);
  QStringList entries = Entries(ListBox1);
  std::reverse(entries.begin(), entries.end());
  SetEntries(ListBox1, entries, -1);
  FrameFirstPhotoIfChanged(first);
}

void TForm1::BitBtn4Click() {
  StopPreview();
  const QString first = FirstEntry(ListBox1);
  int i = ListBox1->currentRow();
  {
    const QSignalBlocker quiet(ListBox1);
    for (int k = ListBox1->count() - 1; k >= 0; --k)
      if (ListBox1->item(k)->isSelected()) delete ListBox1->takeItem(k);
  }
  if (i > ListBox1->count() - 1) i = ListBox1->count() - 1;
  if (i >= 0) SelectOnly(ListBox1, i);
  Label4->setText(QString::number(ListBox1->count()));
  UpdateListButtons();
  FrameFirstPhotoIfChanged(first);
}

void TForm1::BitBtn1Click() {
  const QString first = FirstEntry(ListBox1);
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  if (selected.size() != 1) return;
  const int i = ListBox1->row(selected.first());
  if (i == 0) return;
  {
    const QSignalBlocker quiet(ListBox1);
    QListWidgetItem* item = ListBox1->takeItem(i);
    ListBox1->insertItem(i - 1, item);
  }
  SelectOnly(ListBox1, i - 1);
  if (i - 1 == 0) BitBtn1->setEnabled(false);
  if (i - 1 < ListBox1->count() - 1) BitBtn2->setEnabled(true);
  FrameFirstPhotoIfChanged(first);
}

void TForm1::BitBtn2Click() {
  const QString first = FirstEntry(ListBox1);
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  if (selected.size() != 1) return;
  const int i = ListBox1->row(selected.first());
  if (i == ListBox1->count() - 1) return;
  {
    const QSignalBlocker quiet(ListBox1);
    QListWidgetItem* item = ListBox1->takeItem(i);
    ListBox1->insertItem(i + 1, item);
  }
  SelectOnly(ListBox1, i + 1);
  if (i + 1 > 0) BitBtn1->setEnabled(true);
  if (i + 1 == ListBox1->count() - 1) BitBtn2->setEnabled(false);
  FrameFirstPhotoIfChanged(first);
}

void TForm1::ListBox1Click() {
  State.StopFlag = 1;
  const int i = ListBox1->currentRow();
  const int n = ListBox1->count();
  if (i == n - 1) BitBtn2->setEnabled(false);
  if (i == 0) BitBtn1->setEnabled(false);
  if (i < n - 1) BitBtn2->setEnabled(true);
  if (i > 0) BitBtn1->setEnabled(true);
  if (i < 0 || i >= n) throw vyrn::Error(vyrn::msg::ListIndexOutOfBounds(i));
  LoadViewPicture(QFile::encodeName(ListBox1->item(i)->text()).toStdString());
}

bool TForm1::ListKey(const QKeyEvent* key) {
  // The commands of the hidden delete, up and down buttons, on the list's own keys.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (key->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
    RunHandler([this] { BitBtn4Click(); });
    return true;
  }
  if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && modifiers == Qt::AltModifier) {
    // The current entry moves: it becomes the one selected entry that the commands move.
    const int i = ListBox1->currentRow();
    if (i < 0) return true;
    SelectOnly(ListBox1, i);
    if (key->key() == Qt::Key_Up)
      RunHandler([this] { BitBtn1Click(); });
    else
      RunHandler([this] { BitBtn2Click(); });
    return true;
  }
  return false;
}

void TForm1::PointAtEntry(int i) {
  if (i < 0 || i >= ListBox1->count()) return;
  SelectOnly(ListBox1, i);
  ListBox1->scrollToItem(ListBox1->item(i));
  ListBox1->setFocus();
}
