#pragma once
// The test screen: a window over the desktop work area on which the calibration pattern is drawn
// for the screen matching value P. The user looks at the pattern through the lens sheet, steps P
// (500..32766) by an adjustable increment until the bands look even, flips the slant, and on
// closing hands P back to the main window's Scale box, from which the merge takes it.
//
// Handlers throw vyrn::Error like the main window's; the wiring runs them through Run, which shows
// the message in the standard error box over this window.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

class QAction;
class QKeyEvent;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StepArrows;
class TForm1;

class TForm3 : public QWidget {
  Q_OBJECT
 public:
  // A hidden top-level window owned by (and released with) `owner`, at P = 12000.
  explicit TForm3(TForm1& owner);

  QLineEdit* Edit5;      // P with the locale's thousands separator, read-only
  QPushButton* BitBtn1;  // "开始": draw; the default button
  StepArrows* UpDown1;   // holds P (position) and the increment
  QLineEdit* Edit1;      // shows the increment, read-only
  QCheckBox* CheckBox1;  // "Trunc", hidden: the hard-edge option of the pattern
  QPushButton* BitBtn2;  // "+"
  QPushButton* BitBtn3;  // "-"
  QPushButton* BitBtn4;  // "&Flip", hidden
  QLabel* Label2;        // "增幅："

  // The invisible "&Create" menu: only its shortcuts exist, and they work from any control.
  QAction* Create2;  // F9: draw
  QAction* Flip1;    // F10: flip and draw
  QAction* N1;       // F4: double the increment
  QAction* N2;       // F5: halve the increment

  void BitBtn1Click();  // draw the pattern for the current inputs
  void UpDown1Click();  // after a step that changed P
  void BitBtn2Click();  // increment * 2, at most 800
  void BitBtn3Click();  // Round(increment / 2), at least 1
  void BitBtn4Click();  // toggle the main window's flip option, then draw
  void FormClick();     // closes the window
  void FormClose();     // P back into the main window's Scale box, once stepped here
  // Every character key typed anywhere in the window, before the control with the focus sees it.
  // "=" doubles the increment with no limit of its own; only the 32-bit range of the increment
  // stops it, at the last value whose double would still fit.
  void FormKeyPress(QChar key);

  // What the last successful draw used, and how many there were: the window keeps the picture
  // so that it can repaint it when uncovered.
  struct DrawInputs {
    int W = 0, H = 0, P = 0;
    std::int64_t AngleValue = 0;
    bool Flip = false, HardEdge = false;
  };
  const DrawInputs& LastDraw() const { return lastDraw_; }
  int DrawCount() const { return drawCount_; }
  const QImage& Pattern() const { return pattern_; }

  // Runs a handler; a failure shows its message in the error box. Returns false when it failed.
  bool Run(const std::function<void()>& handler);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetIncrement(std::int64_t increment);
  bool PreviewKey(QObject* target, QKeyEvent* key);
  TForm1& main_;
  QImage pattern_;
  DrawInputs lastDraw_;
  int drawCount_ = 0;
  bool pressed_ = false;
};
