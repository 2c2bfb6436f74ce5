#pragma once
// The splash window shown for about a second at start-up: borderless, centred, the program's name
// on the button-face colour. Its timer's first tick or a click on its picture area ends it.
#include <QWidget>

class QLabel;
class QTimer;

namespace vyrn {
class PictureView;
}

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  vyrn::PictureView* Image1;  // fills the window, holds no picture; a click closes the splash
  QLabel* Label1;             // "Vyrn Merger 2.0"; a click on it does nothing
  QTimer* Timer1;             // 1000 ms, counting from the window's creation

  void Timer1Timer();
  void Image1Click();

  // Start-up's wait: shows the splash, handles events until Timer1 has been switched off (by its
  // tick or a click), then hides it.
  void ShowUntilDone();
};
