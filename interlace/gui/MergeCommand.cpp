// The merge command: every parameter from the controls, the crop rectangle from the frame, the
// engine with the busy cursor and the progress bar, then the result in the photo view.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>

#include <optional>

#include "align/gui/AlignController.h"
#include "app/Controls.h"
#include "app/Unit1.h"
#include "common/Arith.h"
#include "framing/Framing.h"
#include "interlace/Interlace.h"
#include "output/gui/VideoPlayer.h"

namespace {

// The strips of a merge go on every way out of it, a failure included.
class StripsRelease {
 public:
  explicit StripsRelease(std::vector<vyrn::Picture>& strips) : strips_(strips) {}
  ~StripsRelease() { vyrn::ReleaseStrips(strips_); }
  StripsRelease(const StripsRelease&) = delete;
  StripsRelease& operator=(const StripsRelease&) = delete;

 private:
  std::vector<vyrn::Picture>& strips_;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Text(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

void TForm1::Button2Click() {
  if (vyrn::MergeVideoEntry(*this)) return;  // one video: played interlaced instead
  State.StopFlag = 1;
  std::optional<vyrn::BusyCursor> busy(std::in_place, *Services);
  StripsRelease release(State.ViewStrips);

  State.OutputWidth = vyrn::ParseInt(Text(Edit3));
  State.OutputHeight = vyrn::ParseInt(Text(Edit4));
  State.PhotoCount = ListBox1->count();
  ComboBox3Change();
  const std::int32_t P = vyrn::ParseInt(Text(ComboBox2));
  // An empty list fails here, before anything is cropped.
  try {
    vyrn::ComputeViewStep(P, State.PhotoCount, State.AngleValue);
  } catch (const vyrn::Error& e) {
    if (State.PhotoCount == 0) throw vyrn::Error(std::string(e.what()) + "\nImport photos first (Ad)");
    throw;
  }
  // The frame marks the list's first photo, with the output's proportions: a first photo that
  // could not be framed when it came first is tried again, and a size typed in W or H without
  // Enter reshapes the frame now.
  if (!FramingCurrent()) {
    try {
      FrameFirstPhoto();
    } catch (const vyrn::Error&) {
      PointAtEntry(0);
      throw;
    }
  }
  ReshapeFrameTo(State.OutputWidth, State.OutputHeight);
  // With alignment on, the crop is in the aligned views' pixels and the views come from it; a
  // list changed since the last alignment is aligned anew first, which places the frame anew.
  const bool aligned = Aligner->Active();

  const vyrn::PhotoFit fit{State.DisplayScale, State.DisplayOffsetX, State.DisplayOffsetY};
  const vyrn::FrameRect crop =
      vyrn::CropFromFrame({Shape4->x(), Shape4->y(), Shape4->width(), Shape4->height()}, fit);
  State.WorkPicture.Resize(crop.Width, crop.Height);

  vyrn::InterlaceParams params;
  params.CropLeft = crop.Left;
  params.CropTop = crop.Top;
  params.CropWidth = crop.Width;
  params.CropHeight = crop.Height;
  params.W = State.OutputWidth;
  params.H = State.OutputHeight;
  params.P = P;
  params.A = State.AngleValue;
  params.Flip = CheckBox5->isChecked();
  params.HardEdge = CheckBox3->isChecked();
  State.ViewStrips.clear();
  const std::vector<std::string> photos = PhotoPaths();
  try {
    // No events are processed during the run, so the bar is repainted at once to show each step.
    const vyrn::ProgressReport progress = [this](int position) {
      ProgressBar1->setValue(position);
      ProgressBar1->repaint();
    };
    if (aligned)
      vyrn::Interlace(Aligner->Places(), params, State.WorkPicture, State.ViewStrips, progress, Aligner->Loader(),
                      {}, Aligner->Rows());
    else
      vyrn::Interlace(photos, params, State.WorkPicture, State.ViewStrips, progress);
  } catch (const vyrn::PhotoError& e) {
    // The photo that did not load, the first in list order when several did not.
    PointAtEntry(static_cast<int>(e.Index));
    throw vyrn::FileError(photos[e.Index], e.what(), e.Detail());
  }

  Image1->SetPicture(State.WorkPicture);
  mergedShown_ = Image1->Image().cacheKey();
  if (CheckBox4->isChecked()) {
    // The GIF export reads the strips, which stay alive until it has returned. Its dialog shows
    // the normal cursor; the export itself has a busy cursor of its own.
    busy.reset();
    BitBtn6Click();
    busy.emplace(*Services);
  }
  vyrn::ReleaseStrips(State.ViewStrips);
  ProgressBar1->setValue(100);
  ProgressBar1->repaint();
  Services->Beep();
  busy.reset();
  ProgressBar1->setValue(0);
}

void TForm1::ComboBox3Change() {
  try {
    State.AngleValue = vyrn::AngleValueFromText(Text(ComboBox3));
  } catch (const vyrn::Error& e) {
    throw vyrn::Error(std::string(e.what()) +
                      "\nChoose the slant angle of the lens sheet from the Angle list, or type it in degrees, "
                      "such as 4.5");
  }
}

void TForm1::BitBtn10Click() {
  if (RadioButton1->isChecked()) {
    Button2Click();
    return;
  }
  // The three-photo mode runs nothing beyond this check.
  if (Label4->text() != "3") throw vyrn::Error(vyrn::msg::kPhotoCountNot3);
}
