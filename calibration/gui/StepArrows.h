#pragma once
// A pair of up/down arrows bound to an edit box, the way the test screen steps the matching value:
// a position within [minimum, maximum], stepped by an increment, no wrap-around. Each step writes
// the position into the bound edit box with the user locale's thousands separator; the up and down
// keys typed in that edit box step too.
#include <QWidget>
#include <cstdint>

class QLineEdit;
class QToolButton;

class StepArrows : public QWidget {
  Q_OBJECT
 public:
  explicit StepArrows(QWidget* parent = nullptr);

  void SetRange(int minimum, int maximum);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  // Brought into the range; does not touch the edit box.
  void SetPosition(std::int64_t position);
  int Position() const { return position_; }
  void SetIncrement(std::int32_t increment) { increment_ = increment; }
  std::int32_t Increment() const { return increment_; }

  // The edit box that shows the position after each step and whose up/down keys step.
  void SetBuddy(QLineEdit* edit);

  // One step up (+1) or down (-1). A step that would pass a limit stops at it. Emits Clicked
  // only when the position changed.
  void Step(int direction);
  // A step has been taken since the arrows were made.
  bool Stepped() const { return stepped_; }

  QToolButton* UpArrow() const { return up_; }
  QToolButton* DownArrow() const { return down_; }

 signals:
  void Clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  std::int32_t increment_ = 1;
  bool stepped_ = false;
  QLineEdit* buddy_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
};
