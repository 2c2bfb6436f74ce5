#include "app/Controls.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include <algorithm>

#include <cstring>

namespace vyrn {

QImage ToQImage(const Picture& picture) {
  if (picture.Empty()) return QImage();
  QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
  // QImage rows are padded to 4 bytes; Picture rows are tight.
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    std::memcpy(image.scanLine(y), picture.Row(y), picture.RowBytes());
  return image;
}

// The windows' own faces where the desktop has them; DejaVu Sans stands in on the others, at the
// same character height.
QFont HeavyFont(int pixels) {
  QFont f;
  f.setFamilies({"Arial Black", "DejaVu Sans"});
  f.setPixelSize(pixels);
  f.setBold(true);
  return f;
}

// Weight is set explicitly so a plain control inside a heavy parent does not inherit boldness.
QFont PlainFont(int pixels) {
  QFont f;
  f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans"});
  f.setPixelSize(pixels);
  f.setBold(false);
  return f;
}

QFont CjkFont(int pixels) {
  QFont f("WenQuanYi Zen Hei");
  f.setPixelSize(pixels);
  f.setBold(false);
  return f;
}

// ---- PictureView ---------------------------------------------------------------------------------

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::SetPicture(const Picture& picture) { SetImage(ToQImage(picture)); }

void PictureView::SetImage(const QImage& image) {
  image_ = image;
  UpdateShown();
  update();
}

void PictureView::SetFit(Fit fit) {
  fit_ = fit;
  update();
}

void PictureView::SetTransparent(bool transparent) {
  transparent_ = transparent;
  UpdateShown();
  update();
}

void PictureView::UpdateShown() {
  if (!transparent_ || image_.isNull()) {
    shown_ = image_;
    return;
  }
  shown_ = image_.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = shown_.pixel(0, shown_.height() - 1) | 0xff000000u;
  for (int y = 0; y < shown_.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(shown_.scanLine(y));
    for (int x = 0; x < shown_.width(); ++x)
      if ((row[x] | 0xff000000u) == key) row[x] = 0;
  }
}

QRect PictureView::DisplayRect() const {
  if (image_.isNull()) return QRect();
  const int iw = image_.width(), ih = image_.height();
  const int W = width(), H = height();
  if (fit_ == Fit::Plain) return QRect(0, 0, iw, ih);
  if (fit_ == Fit::CentreShrink && iw <= W && ih <= H) return QRect((W - iw) / 2, (H - ih) / 2, iw, ih);
  // Largest size with the picture's proportions that fits, centred.
  int dw = W, dh = H;
  if (static_cast<qint64>(iw) * H > static_cast<qint64>(ih) * W)
    dh = static_cast<int>(static_cast<qint64>(ih) * W / iw);
  else
    dw = static_cast<int>(static_cast<qint64>(iw) * H / ih);
  return QRect((W - dw) / 2, (H - dh) / 2, dw, dh);
}

void PictureView::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  const QRect target = DisplayRect();
  if (target.size() != shown_.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, shown_);
}

void PictureView::mousePressEvent(QMouseEvent* e) { pressed_ = e->button() == Qt::LeftButton; }

void PictureView::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

// ---- ShapeWidget ---------------------------------------------------------------------------------

ShapeWidget::ShapeWidget(QWidget* parent) : QWidget(parent), pen_(Qt::black), brush_(Qt::NoBrush) {
  // Moves reach the shape also without a button held, like any pointer move over it.
  setMouseTracking(true);
}

void ShapeWidget::SetPen(const QPen& pen) {
  pen_ = pen;
  update();
}

void ShapeWidget::SetBrush(const QBrush& brush) {
  brush_ = brush;
  update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(pen_);
  painter.setBrush(brush_);
  // A one-pixel pen is drawn inside the widget's last row and column.
  painter.drawRect(pen_.style() == Qt::NoPen ? rect() : rect().adjusted(0, 0, -1, -1));
}

// Qt grabs the pointer for the widget that got the press until the last button is released, so a
// drag keeps reaching the shape when the pointer leaves it.
void ShapeWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit mouseDown(e->button(), p.x(), p.y());
}

void ShapeWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit mouseMove(p.x(), p.y());
}

void ShapeWidget::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit mouseUp(e->button(), p.x(), p.y());
}

// ---- ValueBox ------------------------------------------------------------------------------------

ValueBox::ValueBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The wheel does not take the focus either, through the box or its text: only a click or Tab.
  setFocusPolicy(Qt::StrongFocus);
  lineEdit()->setFocusPolicy(Qt::StrongFocus);
  connect(this, &QComboBox::currentTextChanged, this, [this] { textChanged_ = true; });
  connect(this, &QComboBox::activated, this, [this] {
    if (!textChanged_) emit itemChosenAgain();
    textChanged_ = false;
  });
}

void ValueBox::showPopup() {
  textChanged_ = false;
  QComboBox::showPopup();
}

void ValueBox::wheelEvent(QWheelEvent* e) {
  // Ignored, the wheel goes on to the panel, which scrolls.
  if (!hasFocus()) {
    e->ignore();
    return;
  }
  QComboBox::wheelEvent(e);
}

int ValueBox::TextRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The line edit keeps two pixels free on either side, and the cursor takes one after the text.
  constexpr int kLineEditMargins = 2 + 2 + 1;
  const int lineEditFrame =
      lineEdit() ? lineEdit()->textMargins().left() + lineEdit()->textMargins().right() : 0;
  return field.width() - kLineEditMargins - lineEditFrame;
}

void ValueBox::FitFontTo(const QStringList& texts) {
  QFont f = font();
  for (int pixels = f.pixelSize(); pixels > 6; --pixels) {
    f.setPixelSize(pixels);
    const QFontMetrics metrics(f);
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
    if (widest <= TextRoom()) break;
  }
  setFont(f);
}

// ---- ClickPanel ----------------------------------------------------------------------------------

ClickPanel::ClickPanel(QWidget* parent) : QWidget(parent) {}

void ClickPanel::mousePressEvent(QMouseEvent* e) {
  // Presses that a child (a label, say) leaves unhandled arrive here too; only the bare surface
  // counts.
  pressed_ = e->button() == Qt::LeftButton && childAt(e->position().toPoint()) == nullptr;
}

void ClickPanel::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

}  // namespace vyrn
