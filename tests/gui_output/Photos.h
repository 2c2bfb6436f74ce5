#pragma once
// Photo files for the window tests: n BMP files view1.bmp ... viewN.bmp of w x h pixels, photo i
// filled with the colour Shade(i), so the photo on view can be told from its first pixel.
#include <QColor>
#include <QImage>
#include <QStringList>
#include <filesystem>

#include "common/Picture.h"
#include "output/BmpWriter.h"

namespace vyrn::test {

inline QColor Shade(int i) { return QColor(250 - 40 * i, 30 * i, 60 + 20 * i); }

inline QStringList WritePhotos(const std::filesystem::path& dir, int n, int w = 64, int h = 40) {
  QStringList paths;
  for (int i = 0; i < n; ++i) {
    Picture p(w, h);
    const QColor c = Shade(i);
    p.Fill(static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.green()),
           static_cast<std::uint8_t>(c.red()));
    // Some texture in the blue bytes, so that a merge of these is not flat.
    for (int y = 0; y < h; ++y) p.Row(y)[3 * ((y + 5 * i) % w)] = 255;
    const auto path = dir / ("view" + std::to_string(i + 1) + ".bmp");
    SaveBmpFile(p, path.string());
    paths << QString::fromStdString(path.string());
  }
  return paths;
}

// Index of the photo whose colour `image` shows at (0, 0); -1 for none.
inline int PhotoShown(const QImage& image, int n) {
  if (image.isNull()) return -1;
  const QColor c = image.pixelColor(0, 0);
  for (int i = 0; i < n; ++i)
    if (Shade(i).red() == c.red() && Shade(i).green() == c.green()) return i;
  return -1;
}

}  // namespace vyrn::test
