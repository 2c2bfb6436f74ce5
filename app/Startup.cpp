#include "app/Startup.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "app/Unit1.h"
#include "app/Unit2.h"

namespace vyrn {
namespace {

// Runs `work` once, queued behind the first expose of a window: the window is then on the screen
// at the size the window system has given it, maximised included, which Qt learns only after the
// show has returned.
class AfterFirstExpose : public QObject {
 public:
  AfterFirstExpose(QWindow* window, std::function<void()> work) : QObject(window), work_(std::move(work)) {
    if (window->isExposed())
      Run();
    else
      window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      Run();
    }
    return false;
  }

 private:
  void Run() {
    QTimer::singleShot(0, this, [this] {
      work_();
      deleteLater();
    });
  }
  std::function<void()> work_;
};

}  // namespace

QStringList PhotoArguments(const QStringList& arguments) {
  QStringList photos;
  const QDir here = QDir::current();
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (!arguments[i].isEmpty()) photos << QDir::cleanPath(here.absoluteFilePath(arguments[i]));
  return photos;
}

TForm1* StartUp(WindowServices& services, const QStringList& photos) {
  auto* Form1 = new TForm1(services);
  Form1->setAttribute(Qt::WA_DeleteOnClose);
  // Centred on the screen when the user restores it from maximised.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = Form1->frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    Form1->move(r.topLeft());
  }

  auto* Form2 = new TForm2();
  Form1->Form2 = Form2;
  Form2->ShowUntilDone();

  Form1->showMaximized();
  // Once the window is on the screen, so the photo is fitted into the photo area as laid out there
  // and a message box opens over the main window. A size the window manager settles on later
  // refits photo and frame as any resize does.
  if (!photos.isEmpty())
    new AfterFirstExpose(Form1->windowHandle(),
                         [Form1, photos] { Form1->RunHandler([&] { Form1->ImportPhotos(photos); }); });
  return Form1;
}

}  // namespace vyrn
