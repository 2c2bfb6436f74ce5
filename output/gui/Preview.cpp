// The sequence preview: the photo list played forwards and backwards in the photo view, one photo
// per frame of at least one Timer1 interval, with the "Front" marker 4 pixels further right per
// list position. It runs inside BitBtn7Click and pumps events while it waits for each frame, so
// every other handler can run between two frames; StopFlag, tested before each frame, ends it.
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "app/Unit1.h"

namespace {

constexpr int kMarkerLeft = 304;
constexpr int kMarkerTop = 8;

}  // namespace

namespace {

// While the button reads "Stop", Alt+P still reaches it, as it did while it read "&PreView". The
// key is a shortcut of its own then: with the caption's own Alt+P beside it, neither would fire.
void SetCaption(TForm1& form, const QString& caption) {
  auto* stopKey = form.findChild<QShortcut*>("previewStopKey");
  if (stopKey == nullptr) {
    stopKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_P), &form);
    stopKey->setObjectName("previewStopKey");
    QObject::connect(stopKey, &QShortcut::activated, form.BitBtn7, [b = form.BitBtn7] {
      if (b->isEnabled()) b->click();
    });
  }
  form.BitBtn7->setText(caption);
  stopKey->setEnabled(caption == "Stop");
}

}  // namespace

void TForm1::StopPreview() {
  State.StopFlag = 1;
  if (BitBtn7->text() == "Stop") SetCaption(*this, "&PreView");
}

void TForm1::BitBtn7Click() {
  if (BitBtn7->text() == "Stop") {
    StopPreview();
    return;
  }
  SetCaption(*this, "Stop");
  const int count = ListBox1->count();
  State.StopFlag = 0;

  // While the scope lives, a request to close the main window only sets StopFlag; the window
  // closes once this loop has returned.
  PreviewScope scope(*this);
  auto waitFrame = [this] {
    Timer1->start();
    while (Timer1->isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  // The list may change under the animation: position k is looked up as the list is now.
  auto show = [this](int k) {
    QListWidgetItem* item = ListBox1->item(k);
    if (item == nullptr) throw vyrn::Error(vyrn::msg::ListIndexOutOfBounds(k));
    LoadViewPicture(item->text().toStdString());
  };
  auto moveMarker = [this](int k) { BitBtn11->move(kMarkerLeft + 4 * k, kMarkerTop); };

  while (State.StopFlag == 0) {
    // An empty list has nothing to show, but each pass still waits a frame, so the program stays
    // responsive and the Stop button or any other stop point ends the animation as usual.
    if (count == 0) waitFrame();
    for (int k = 0; k < count; ++k) {
      if (State.StopFlag == 1) return;
      moveMarker(k);
      show(k);
      waitFrame();
    }
    for (int k = count - 1; k >= 0; --k) {
      if (State.StopFlag == 1) return;
      show(k);
      moveMarker(k);
      waitFrame();
    }
  }
}

void TForm1::Timer1Timer() { Timer1->stop(); }

void TForm1::FormClick() { State.StopFlag = 1; }

void TForm1::Panel1Click() { State.StopFlag = 1; }
