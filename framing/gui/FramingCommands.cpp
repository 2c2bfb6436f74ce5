// The crop frame in the window: its placement over the fitted first photo, the drag, the size
// presets and the width rule. The arithmetic is framing/Framing.h; this reads and writes controls.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <optional>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "common/Arith.h"
#include "framing/Framing.h"

void TForm1::cropClick() {
  Image1->setGeometry(PhotoArea->rect());
  Image1->SetFit(vyrn::PictureView::Fit::Stretch);
  // The fit of the photo view as it is now: the import's, refitted whenever the view changed size.
  const vyrn::PhotoFit fit{State.DisplayScale, State.DisplayOffsetX, State.DisplayOffsetY};
  const vyrn::FrameRect r = vyrn::PlaceCropFrame(State.PhotoWidth, State.PhotoHeight, State.OutputWidth,
                                                 State.OutputHeight, fit, Image1->x(), Image1->y());
  Shape4->setGeometry(r.Left, r.Top, r.Width, r.Height);
  frameShape_ = QSize(State.OutputWidth, State.OutputHeight);
  frameAnchor_.Valid = false;
}

namespace {

// A size box's text as a width or height of at least 1; none for any other text.
std::optional<std::int32_t> SideFromText(const QString& text) {
  try {
    const std::int32_t v = vyrn::ParseInt(text.toStdString());
    if (v >= 1) return v;
  } catch (const vyrn::Error&) {
  }
  return std::nullopt;
}

}  // namespace

bool TForm1::FramingCurrent() const {
  return ListBox1->count() > 0 && ListBox1->item(0)->text() == framedEntry_ && State.PhotoWidth > 0 &&
         State.PhotoHeight > 0 && State.DisplayScale > 0;
}

void TForm1::OutputSizeCommitted() {
  // Text that does not convert is left for the merge to report.
  const auto W = SideFromText(Edit3->text());
  const auto H = SideFromText(Edit4->text());
  if (W && H) ReshapeFrameTo(*W, *H);
}

void TForm1::ReshapeFrameTo(std::int32_t W, std::int32_t H) {
  State.OutputWidth = W;
  State.OutputHeight = H;
  if (!FramingCurrent() || !frameShape_.isValid()) return;
  // Same proportions: the frame has them already and stays where the user put it.
  if (std::int64_t{frameShape_.width()} * H != std::int64_t{W} * frameShape_.height()) {
    const vyrn::PhotoFit fit{State.DisplayScale, State.DisplayOffsetX, State.DisplayOffsetY};
    const vyrn::FrameRect r =
        vyrn::ReshapeCropFrame({Shape4->x(), Shape4->y(), Shape4->width(), Shape4->height()}, State.PhotoWidth,
                               State.PhotoHeight, W, H, fit, Image1->x(), Image1->y());
    Shape4->setGeometry(r.Left, r.Top, r.Width, r.Height);
    frameAnchor_.Valid = false;
  }
  frameShape_ = QSize(W, H);
}

void TForm1::ComboBox1SizeTyped() {
  const QString text = ComboBox1->currentText();
  sizeBoxHandled_ = text;
  // An item of the list has been dealt with as a preset already.
  if (ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) return;
  const auto size = vyrn::ParseOutputSize(text.toStdString());
  if (!size)
    throw vyrn::Error("'" + text.toStdString() +
                      "' is not an output size.\nType the width and height in pixels, such as 1366 x 768.");
  Edit3->setText(QString::number(size->first));
  Edit4->setText(QString::number(size->second));
  State.OutputWidth = size->first;
  State.OutputHeight = size->second;
  State.PhotoCount = ListBox1->count();
  if (State.PhotoCount > 0) cropClick();
}

void TForm1::RefitToPhotoArea() {
  // Only once an import has fitted a photo; a view of no size (a minimised window) keeps the fit
  // it had, and the next real size refits from there.
  if (State.DisplayScale <= 0 || State.PhotoWidth <= 0 || State.PhotoHeight <= 0 || Image1->width() <= 0 ||
      Image1->height() <= 0)
    return;
  RunHandler([this] {
    vyrn::FrameRect crop;
    if (frameAnchor_.Valid && Shape4->geometry() == frameAnchor_.Frame) {
      crop = {frameAnchor_.Left, frameAnchor_.Top, frameAnchor_.Width, frameAnchor_.Height};
    } else {
      const vyrn::PhotoFit old{State.DisplayScale, State.DisplayOffsetX, State.DisplayOffsetY};
      crop = vyrn::CropFromFrame({Shape4->x(), Shape4->y(), Shape4->width(), Shape4->height()}, old);
    }
    const vyrn::PhotoFit fit =
        vyrn::FitPhotoToView(State.PhotoWidth, State.PhotoHeight, Image1->width(), Image1->height());
    State.DisplayScale = fit.DisplayScale;
    State.DisplayOffsetX = fit.OffsetX;
    State.DisplayOffsetY = fit.OffsetY;
    const vyrn::FrameRect r = vyrn::FrameFromCrop(crop, fit, Image1->x(), Image1->y());
    Shape4->setGeometry(r.Left, r.Top, r.Width, r.Height);
    frameAnchor_ = {true, Shape4->geometry(), crop.Left, crop.Top, crop.Width, crop.Height};
  });
}

void TForm1::Shape4MouseDown(Qt::MouseButton, int X, int Y) {
  State.DragActive = 1;
  frameMoving_ = false;
  State.DragStartX = X;
  State.DragStartY = Y;
}

void TForm1::Shape4MouseMove(int X, int Y) {
  if (State.DragActive != 1) return;
  // A hand never holds the mouse quite still: the frame moves only once the pointer has gone the
  // desktop's drag distance, so a click on it stays a click.
  if (!frameMoving_) {
    if ((QPoint(X, Y) - QPoint(State.DragStartX, State.DragStartY)).manhattanLength() <
        QApplication::startDragDistance())
      return;
    frameMoving_ = true;
  }
  // X, Y are relative to the frame, so the grabbed point stays under the pointer. Nothing keeps
  // the frame on the photo or in the photo area.
  Shape4->move(Shape4->x() + X - State.DragStartX, Shape4->y());
  Shape4->move(Shape4->x(), Shape4->y() + Y - State.DragStartY);
}

void TForm1::Shape4MouseUp(Qt::MouseButton, int, int) { State.DragActive = 0; }

void TForm1::ComboBox1Change() {
  // The selected preset is the item whose text the box shows exactly; a typed text that matches
  // no item selects none, and the size boxes keep their texts.
  const int item = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (const auto texts = vyrn::PresetTexts(item)) {
    Edit3->setText(QString::fromStdString(texts->first));
    Edit4->setText(QString::fromStdString(texts->second));
  }
  State.OutputWidth = vyrn::ParseInt(Edit3->text().toStdString());
  State.OutputHeight = vyrn::ParseInt(Edit4->text().toStdString());
  State.PhotoCount = ListBox1->count();
  if (State.PhotoCount > 0) cropClick();
}

void TForm1::Edit3KeyUp() {
  if (const auto height = vyrn::HeightForWidth(Edit3->text().toStdString(), State.PhotoAspect))
    Edit4->setText(QString::fromStdString(*height));
}
