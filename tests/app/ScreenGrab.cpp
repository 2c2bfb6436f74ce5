// Saves the whole X screen as PNG (used by screenshots.sh): app_screen_grab OUT.png
// Qt reads the screen in the server's own pixel format, whatever depth and layout it has.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_screen_grab OUT.png\n");
    return 2;
  }
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "app_screen_grab: could not capture or write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
