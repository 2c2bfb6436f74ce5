// Draws the desktop program's icon for the hicolor theme, from the program's own artwork:
//   make_icons FOLDER SIZE...  writes FOLDER/<SIZE>x<SIZE>/apps/vyrn-merger.png for every size.
#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Artwork.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons FOLDER SIZE...\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*argv[i] == '\0' || *end != '\0' || size < 1 || size > 1024) {
      std::fprintf(stderr, "make_icons: '%s' is not an icon size (1 to 1024)\n", argv[i]);
      return 2;
    }
    const QString folder = QString("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = folder + "/vyrn-merger.png";
    if (!QDir().mkpath(folder) || !vyrn::artwork::ApplicationIcon(static_cast<int>(size)).save(file, "PNG")) {
      std::fprintf(stderr, "make_icons: %s: cannot write the icon\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
