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
  vyrn::ComputeViewStep(P, State.PhotoCount, State.AngleValue);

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
  try {
    // No events are processed during the run, so the bar is repainted at once to show each step.
    vyrn::Interlace(PhotoPaths(), params, State.WorkPicture, State.ViewStrips, [this](int position) {
      ProgressBar1->setValue(position);
      ProgressBar1->repaint();
    });
  } catch (const vyrn::PhotoError& e) {
    // The photo that did not load, the first in list order when several did not.
    PointAtEntry(static_cast<int>(e.Index));
    throw;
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

void TForm1::ComboBox3Change() { State.AngleValue = vyrn::AngleValueFromText(Text(ComboBox3)); }

void TForm1::BitBtn10Click() {
  if (RadioButton1->isChecked()) {
    Button2Click();
    return;
  }
  // The three-photo mode runs nothing beyond this check.
  if (Label4->text() != "3") throw vyrn::Error(vyrn::msg::kPhotoCountNot3);
}
