#pragma once
// The full-screen view: a borderless window over the desktop work area that shows the working
// picture unscaled, one picture pixel on one physical screen pixel, so that a merged picture lands
// on the 3D screen's sub-pixels exactly as computed. A click anywhere, or Escape, hides it; it
// stays owned by the main window until the main window goes.
#include <QImage>
#include <QWidget>

#include "common/Picture.h"

class TForm4 : public QWidget {
  Q_OBJECT
 public:
  // A hidden, borderless top-level window owned by `owner`.
  explicit TForm4(QWidget* owner);

  // Takes a copy of `picture` to show at client (0, 0). The copy is kept so that the view can be
  // repainted when it is uncovered, until the view is hidden: a hidden view is never shown again,
  // so it then lets go of the copy and of its window's buffers.
  void ShowPicture(const vyrn::Picture& picture);
  const QImage& Shown() const { return image_; }

  void FormClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  bool pressed_ = false;
};
