/*
 * Puts view alignment into the main window: a check box turns it on, and a button arms one click
 * on the photo that picks the key subject, marked by a cross. The key is held in the first photo's
 * pixels and goes through Realign into AlignPhotos; the resulting maps are kept together with the
 * photo list they were made from. ViewPicture, Loader and Rows warp the photos by those maps, so
 * they need a Realign that succeeded, which Active sees to when the list has changed.
 */
#include "align/gui/AlignController.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>

#include <cmath>
#include <cstring>

#include "align/AlignedViews.h"
#include "app/Controls.h"
#include "app/Unit1.h"
#include "common/Arith.h"
#include "framing/Framing.h"
#include "photos/PictureLoading.h"

namespace vyrn {

namespace {

// A small red cross, centred on its widget, that lets clicks through.
class Cross : public QWidget {
 public:
  explicit Cross(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(15, 15);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(0, height() / 2, width(), height() / 2);
    p.drawLine(width() / 2, 0, width() / 2, height());
  }
};

// The photo view shows the views no larger than this: enough for the largest screen, and the
// preview keeps them all.
constexpr std::int32_t kShownSide = 2048;

// Averages f x f blocks, f being the smallest whole factor that brings the longer side within
// kShownSide. A side of 5000 gives f = (5000 + 2047) / 2048 = 3 and 1666 pixels; the 2 left over
// at the right or bottom edge are dropped.
Picture Reduced(const Picture& view) {
  const std::int32_t f = std::max<std::int32_t>(1, (std::max(view.Width(), view.Height()) + kShownSide - 1) / kShownSide);
  if (f == 1) return view;
  Picture out(view.Width() / f, view.Height() / f);
  for (std::int32_t y = 0; y < out.Height(); ++y) {
    std::uint8_t* o = out.Row(y);
    for (std::int32_t x = 0; x < out.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        std::uint32_t sum = 0;
        for (std::int32_t dy = 0; dy < f; ++dy) {
          const std::uint8_t* row = view.Row(y * f + dy) + std::size_t(x * f) * 3 + c;
          for (std::int32_t dx = 0; dx < f; ++dx) sum += row[3 * dx];
        }
        // Adding half the divisor rounds to nearest: with f = 2 a sum of 10 gives (10 + 2) / 4 =
        // 3.
        o[3 * x + c] = static_cast<std::uint8_t>((sum + std::uint32_t(f * f) / 2) / std::uint32_t(f * f));
      }
  }
  return out;
}

}  // namespace

AlignController::AlignController(TForm1& form) : QObject(&form), form_(form) {
  CheckBox6 = new QCheckBox("Align views", form.Panel1);
  CheckBox6->setGeometry(360, 612, 200, 25);
  CheckBox6->setToolTip("Turn, scale and move every photo onto the middle one, and cut them to their common frame");
  BitBtn12 = new QPushButton("Key subject", form.Panel1);
  BitBtn12->setGeometry(360, 644, 193, 33);
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox6, BitBtn12}) w->setFont(HeavyFont(16));
  BitBtn12->setToolTip("The next click on the photo marks the key subject: it stands still in every view");
  // Like the panel's other buttons: Enter presses it only while it has the focus, and it waits for
  // photos.
  BitBtn12->setAutoDefault(true);
  BitBtn12->setEnabled(false);
  KeyMarker = new Cross(form.PhotoArea);
  KeyMarker->hide();
  connect(CheckBox6, &QCheckBox::toggled, this, [this](bool on) { form_.RunHandler([&] { Toggled(on); }); });
  connect(BitBtn12, &QPushButton::clicked, this, [this] {
    armed_ = true;
    form_.StatusPanel[2]->setText("Click the key subject on the photo");
  });
  // The click may land on either widget, so both are filtered; eventFilter brings its position
  // into PhotoArea's coordinates, which the marker uses too.
  form.Image1->installEventFilter(this);
  form.Shape4->installEventFilter(this);
}

bool AlignController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == form_.Image1) PlaceMarker();
  if (event->type() == QEvent::MouseButtonPress && armed_) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QPoint at = static_cast<QWidget*>(watched)->mapTo(form_.PhotoArea, mouse->position().toPoint());
      // Disarmed before the handler runs, so one press of the button takes one click even when
      // SetKeyAt returns early. Other mouse buttons leave it armed.
      armed_ = false;
      swallowRelease_ = true;
      form_.RunHandler([&] { SetKeyAt(at); });
      return true;
    }
  }
  // The press was kept from the widget, so its release is too; otherwise the widget would see a
  // release without a press.
  if (event->type() == QEvent::MouseButtonRelease && swallowRelease_) {
    swallowRelease_ = false;
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void AlignController::SetKeyAt(QPoint at) {
  if (form_.State.PhotoWidth <= 0 || form_.State.DisplayScale <= 0 || form_.ListBox1->count() == 0) return;
  // The photo view's pixel under the click, then the first photo's (the view shows the aligned
  // first view when alignment is on).
  const Ext scale = Ext(form_.State.DisplayScale) / 10000;
  // DisplayScale is picture pixels per screen pixel times 10000: at 25000 and an offset of 10, a
  // click at 110 gives (110 - 10) * 2.5 = 250.
  const double X = static_cast<double>((at.x() - form_.State.DisplayOffsetX) * scale);
  const double Y = static_cast<double>((at.y() - form_.State.DisplayOffsetY) * scale);
  double x = X, y = Y;
  // This must use the map of the view on screen, so it comes before Realign replaces alignment_.
  if (CheckBox6->isChecked() && alignment_) {
    const ViewMap& m = alignment_->Views[0];
    x = m.M[0] * X + m.M[1] * Y + m.M[2];
    y = m.M[3] * X + m.M[4] * Y + m.M[5];
  }
  key_ = QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  keyPhoto_ = form_.PhotoPaths().front();
  form_.StatusPanel[2]->setText(QString("Key subject: %1,%2").arg(key_->x()).arg(key_->y()));
  if (CheckBox6->isChecked()) {
    if (Realign()) ShowFirstView();
  }
  PlaceMarker();
}

void AlignController::PlaceMarker() {
  if (!key_ || form_.State.DisplayScale <= 0) {
    KeyMarker->hide();
    return;
  }
  double X = key_->x(), Y = key_->y();
  if (CheckBox6->isChecked() && alignment_) {
    // The frame's pixel that shows the key point of the first photo.
    const ViewMap& m = alignment_->Views[0];
    // Inverts the map SetKeyAt applies. With M = {2, 0, 10, 0, 2, 20} and the key at 110,60: dx =
    // 100, dy = 40, det = 4, so X = 50 and Y = 20.
    const double det = m.M[0] * m.M[4] - m.M[1] * m.M[3];
    const double dx = key_->x() - m.M[2], dy = key_->y() - m.M[5];
    X = (m.M[4] * dx - m.M[1] * dy) / det;
    Y = (m.M[0] * dy - m.M[3] * dx) / det;
  }
  const double per = double(form_.State.DisplayScale) / 10000;
  const QPoint centre(static_cast<int>(std::lround(X / per)) + form_.State.DisplayOffsetX,
                      static_cast<int>(std::lround(Y / per)) + form_.State.DisplayOffsetY);
  // The cross's lines run through width / 2 and height / 2, so taking these off puts the crossing
  // on the point.
  KeyMarker->move(centre - QPoint(KeyMarker->width() / 2, KeyMarker->height() / 2));
  KeyMarker->show();
  KeyMarker->raise();
}

void AlignController::Toggled(bool on) {
  if (form_.ListBox1->count() == 0) return;
  if (on) {
    if (Realign()) ShowFirstView();
  } else {
    shown_.clear();
    form_.LoadFirstPhoto();
  }
  PlaceMarker();
}

// Returns false once a failure has been reported and the box unchecked. The members are set only
// after AlignPhotos has returned, so an error leaves the former alignment and its photo list in
// step.
bool AlignController::Realign() {
  const std::vector<std::string> photos = form_.PhotoPaths();
  AlignSettings settings;
  if (key_) {
    settings.Key = KeyMode::Point;
    settings.KeyX = key_->x();
    settings.KeyY = key_->y();
  }
  try {
    BusyCursor busy(*form_.Services);
    Alignment a = AlignPhotos(photos, settings, [this](int position) {
      form_.ProgressBar1->setValue(position);
      // AlignPhotos holds the calling thread, so the bar is painted at once instead of waiting for
      // the event loop.
      form_.ProgressBar1->repaint();
    });
    alignment_ = std::move(a);
    aligned_ = photos;
    shown_.assign(photos.size(), Picture());
  } catch (const Error& e) {
    form_.ProgressBar1->setValue(0);
    {
      // Without the blocker, unchecking would run Toggled(false) and load the first photo in the
      // middle of the error handling.
      const QSignalBlocker quiet(CheckBox6);
      CheckBox6->setChecked(false);
    }
    std::string message = e.what();
    if (const auto* align = dynamic_cast<const AlignError*>(&e))
      message = photos[align->Index] + ": " + CannotAlignMessage(photos[align->Other], *align);
    else if (const auto* load = dynamic_cast<const PhotoLoadError*>(&e))
      message = photos[load->Index] + ": " + e.what();
    form_.ReportError(Error(message));
    return false;
  }
  form_.ProgressBar1->setValue(0);
  return true;
}

void AlignController::ShowFirstView() {
  BusyCursor busy(*form_.Services);
  Picture first = AlignedView(aligned_.front(), *alignment_, 0);
  form_.ShowFirstPhoto(std::move(first));
}

bool AlignController::Active() {
  if (!CheckBox6->isChecked()) return false;
  // The lists are compared in order, because a reordering changes which photo is the middle one
  // and which map belongs to which place.
  if (!alignment_ || aligned_ != form_.PhotoPaths()) {
    // A failure has been shown and has unchecked the box: the window goes on with the photos.
    if (!Realign()) {
      form_.LoadFirstPhoto();
      return false;
    }
    ShowFirstView();
  }
  return true;
}

void AlignController::PhotosImported() {
  BitBtn12->setEnabled(true);
  // A key point means nothing in another photo's pixels, so it goes when the first photo changes.
  if (key_ && form_.PhotoPaths().front() != keyPhoto_) {
    key_.reset();
    form_.StatusPanel[2]->clear();
  }
  if (!CheckBox6->isChecked()) {
    PlaceMarker();
    return;
  }
  if (Realign()) ShowFirstView();
  PlaceMarker();
}

// A name listed twice gives its first place.
std::size_t AlignController::PlaceOf(const std::string& name) const {
  for (std::size_t i = 0; i < aligned_.size(); ++i)
    if (aligned_[i] == name) return i;
  throw Error("\"" + name + "\" is not among the aligned photos");
}

Picture AlignController::ViewPicture(const std::string& path) {
  const std::size_t i = PlaceOf(path);
  if (shown_[i].Empty()) shown_[i] = Reduced(AlignedView(aligned_[i], *alignment_, i));
  return shown_[i];
}

// Places stand in for names in Loader and Rows, so a photo listed twice keeps a map for each
// entry.
std::vector<std::string> AlignController::Places() const {
  std::vector<std::string> places;
  for (std::size_t i = 0; i < aligned_.size(); ++i) places.push_back(std::to_string(i));
  return places;
}

PhotoLoader AlignController::Loader() const {
  // The list and the alignment are captured by copy, so a later Realign does not change a loader
  // already handed out.
  return [photos = aligned_, a = *alignment_](const std::string& place, Picture& target) {
    const std::size_t i = std::stoul(place);
    target = AlignedView(photos[i], a, i);
  };
}

PhotoRowVisitor AlignController::Rows() const {
  return [photos = aligned_, a = *alignment_](const std::string& place, PictureRowSink& sink, FileBytes& bytes) {
    const std::size_t i = std::stoul(place);
    VisitAlignedRows(photos[i], a.Views[i], a.FrameWidth, a.FrameHeight, sink, bytes);
  };
}

}  // namespace vyrn
