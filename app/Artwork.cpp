#include "app/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/Controls.h"

namespace vyrn::artwork {
namespace {

// Colour keyed out of the decorative pictures (their bottom-left pixel).
const QColor kKey(255, 0, 255);

// A screen with a slanted lens sheet: the product's emblem.
void DrawSlantedScreen(QPainter& p, const QRectF& r, const QColor& a, const QColor& b) {
  p.save();
  p.setClipRect(r);
  p.fillRect(r, a);
  p.setPen(Qt::NoPen);
  p.setBrush(b);
  const qreal pitch = r.width() / 6;
  for (qreal x = r.left() - r.height(); x < r.right(); x += pitch) {
    QPolygonF stripe;
    stripe << QPointF(x, r.bottom()) << QPointF(x + pitch / 2, r.bottom())
           << QPointF(x + pitch / 2 + r.height() / 3, r.top()) << QPointF(x + r.height() / 3, r.top());
    p.drawPolygon(stripe);
  }
  p.restore();
}

}  // namespace

QImage SamplePicture() {
  QImage img(480, 514, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 340);
  sky.setColorAt(0, QColor(40, 70, 140));
  sky.setColorAt(1, QColor(240, 190, 140));
  p.fillRect(img.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 235, 170));
  p.drawEllipse(QPointF(340, 150), 46, 46);
  // Three ridges, nearer ones darker: the depth a sequence of views brings out.
  const QColor ridges[] = {QColor(120, 110, 150), QColor(80, 90, 110), QColor(40, 60, 60)};
  for (int i = 0; i < 3; ++i) {
    QPainterPath path;
    const qreal base = 250 + i * 70;
    path.moveTo(0, 514);
    path.lineTo(0, base);
    for (int x = 0; x <= 480; x += 40)
      path.lineTo(x, base - 40 * ((x / 40 + i) % 3 == 0 ? 1.4 : (x / 40 + i) % 2 ? 0.6 : 0.2));
    path.lineTo(480, 514);
    p.setBrush(ridges[i]);
    p.drawPath(path);
  }
  DrawSlantedScreen(p, QRectF(170, 400, 140, 80), QColor(30, 30, 30), QColor(220, 60, 60));
  p.setPen(Qt::white);
  p.setFont(HeavyFont(30));
  p.drawText(QRect(0, 40, 480, 60), Qt::AlignCenter, "Vyrn Merger");
  p.end();
  return img.convertToFormat(QImage::Format_RGB888);
}

// The monitor of the decorative pictures, in their 120 x 179 frame: it spans x 6.5 to 113.5 and
// y 8.5 to 166 (the bezel's pen reaches 1.5 beyond its rectangle).
static void DrawMonitor(QPainter& p, const QColor& screen, const QColor& stripes) {
  p.setPen(QPen(QColor(60, 60, 60), 3));
  p.setBrush(QColor(90, 90, 90));
  p.drawRoundedRect(QRectF(8, 10, 104, 120), 8, 8);
  DrawSlantedScreen(p, QRectF(16, 18, 88, 104), screen, stripes);
  // The stand.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 70, 70));
  p.drawRect(QRectF(52, 130, 16, 28));
  p.drawRoundedRect(QRectF(28, 156, 64, 10), 4, 4);
}

static QImage Decorative(bool second) {
  QImage img(120, 179, QImage::Format_RGB32);
  img.fill(kKey);
  QPainter p(&img);  // no antialiasing: edge pixels must not blend into the key colour
  // The pixels around the monitor stay in the key colour.
  DrawMonitor(p, second ? QColor(20, 40, 90) : QColor(20, 20, 20),
              second ? QColor(90, 200, 250) : QColor(230, 70, 70));
  p.end();
  img.setPixelColor(0, 178, kKey);
  return img.convertToFormat(QImage::Format_RGB888);
}

QImage DecorativePictureA() { return Decorative(false); }
QImage DecorativePictureB() { return Decorative(true); }

QImage BannerPicture() {
  QImage img(220, 46, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 220, 0);
  g.setColorAt(0, QColor(180, 30, 30));
  g.setColorAt(1, QColor(30, 30, 120));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::white);
  p.setFont(HeavyFont(22));
  p.drawText(img.rect(), Qt::AlignCenter, "VYRN 3D");
  p.end();
  return img.convertToFormat(QImage::Format_RGB888);
}

QImage WindowIcon() {
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(QColor(192, 192, 192));
  QPainter p(&img);
  DrawSlantedScreen(p, QRectF(3, 5, 26, 18), Qt::black, Qt::red);
  p.fillRect(QRect(13, 23, 6, 4), Qt::darkGray);
  p.fillRect(QRect(8, 27, 16, 2), Qt::darkGray);
  p.end();
  // The classic 16-colour palette.
  const QList<QRgb> palette = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                               0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                               0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
  return img.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

QImage ApplicationIcon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The monitor (107 x 157.5 in its frame) centred, its height filling the icon but for a margin.
  p.translate(size / 2.0, size / 2.0);
  p.scale(size / 164.0, size / 164.0);
  p.translate(-60, -87.25);
  DrawMonitor(p, QColor(20, 20, 20), QColor(230, 70, 70));
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace vyrn::artwork
