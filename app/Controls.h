#pragma once
// The few control kinds the windows need beyond Qt's stock widgets: a picture view with the
// display modes of the photo area, an outlined or hatched shape with mouse events, and a panel
// that reports clicks on its own bare surface.
#include <QBrush>
#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QWidget>

#include "common/Picture.h"

namespace vyrn {

// A 24-bit picture as a QImage (deep copy); an empty picture gives a null image.
QImage ToQImage(const Picture& picture);

// The windows' three type faces at a character height in pixels: Arial Black for the captions,
// MS Sans Serif for lists and small print (each with DejaVu Sans standing in where the desktop
// lacks it), and a CJK sans for the Chinese texts.
QFont HeavyFont(int pixels);
QFont PlainFont(int pixels);
QFont CjkFont(int pixels);

// A picture on a widget.
class PictureView : public QWidget {
  Q_OBJECT
 public:
  enum class Fit {
    Plain,         // at its own size from the top-left corner
    CentreShrink,  // centred at its own size, scaled down proportionally only when larger
    Stretch,       // scaled up or down to the largest size that fits, proportions kept, centred
  };

  explicit PictureView(QWidget* parent = nullptr);

  // Replaces the picture shown with a copy of `picture`.
  void SetPicture(const Picture& picture);
  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }

  void SetFit(Fit fit);
  Fit GetFit() const { return fit_; }
  // Pixels of the colour of the bottom-left pixel let the parent show through.
  void SetTransparent(bool transparent);
  // Where the picture lands in the widget at its current size.
  QRect DisplayRect() const;

 signals:
  // Press and release of any button inside the view.
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void UpdateShown();
  QImage image_;
  QImage shown_;  // image_ with the transparent colour keyed out, when asked for
  Fit fit_ = Fit::Plain;
  bool transparent_ = false;
  bool pressed_ = false;
};

// A rectangle drawn with a pen and a brush (Qt::NoPen: no outline; Qt::NoBrush: transparent
// inside). Mouse events cover the whole rectangle, the transparent inside included, and carry the
// position relative to the rectangle's top-left corner. While a button is held the shape keeps
// the pointer, so moves outside its rectangle still reach it.
class ShapeWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ShapeWidget(QWidget* parent = nullptr);
  void SetPen(const QPen& pen);
  void SetBrush(const QBrush& brush);
  const QPen& Pen() const { return pen_; }
  const QBrush& Brush() const { return brush_; }

 signals:
  void mouseDown(Qt::MouseButton button, int x, int y);
  void mouseMove(int x, int y);
  void mouseUp(Qt::MouseButton button, int x, int y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QPen pen_;
  QBrush brush_;
};

// An editable drop-down box for a value. It takes the wheel only while it has the focus, so
// scrolling the panel past it never changes a value, and it reports an item chosen from its list
// even when that item was shown already (no text change, so no currentTextChanged).
class ValueBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ValueBox(QWidget* parent = nullptr);
  // Makes the font, at most its current character height, small enough that each of `texts` fits
  // the edit field at the box's current size, with the face the desktop actually has.
  void FitFontTo(const QStringList& texts);

  void showPopup() override;

 signals:
  void itemChosenAgain();

 protected:
  void wheelEvent(QWheelEvent* e) override;

 private:
  // Width of the edit field that a text may take without being cut.
  int TextRoom() const;
  bool textChanged_ = false;  // the text changed since the list was opened or an item chosen
};

// A plain panel whose click signal fires only for clicks on its own surface, not on a child
// (a label included).
class ClickPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ClickPanel(QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool pressed_ = false;
};

}  // namespace vyrn
