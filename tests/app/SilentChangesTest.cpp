// Input that used to change a value the user did not touch, or leave one that should have followed:
// key releases that change nothing in the width box, the wheel over a box without the focus, a
// resize of the photo area, and the preset already shown chosen again.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>

#include <cstdlib>

#include "app/Controls.h"
#include "framing/Framing.h"
#include "tests/app/AppTest.h"

using vyrn::test::Window;

namespace {

vyrn::FrameRect Frame(const TForm1& f) { return {f.Shape4->x(), f.Shape4->y(), f.Shape4->width(), f.Shape4->height()}; }

// The crop the merge takes from the frame, through the window's fit values.
vyrn::FrameRect MergeCrop(const TForm1& f) {
  return vyrn::CropFromFrame(Frame(f), {f.State.DisplayScale, f.State.DisplayOffsetX, f.State.DisplayOffsetY});
}

// The photo pixels the user sees inside the frame: the frame over the picture as the photo view
// draws it.
vyrn::FrameRect SeenCrop(const TForm1& f) {
  const QRect shown = f.Image1->DisplayRect();
  const double scale = static_cast<double>(f.State.PhotoWidth) / shown.width();
  const auto photo = [&](int viewPixels) { return static_cast<std::int32_t>(std::lround(viewPixels * scale)); };
  return {photo(f.Shape4->x() - shown.x()), photo(f.Shape4->y() - shown.y()), photo(f.Shape4->width()),
          photo(f.Shape4->height())};
}

QString Text(const vyrn::FrameRect& r) {
  return QString("%1, %2, %3 x %4").arg(r.Left).arg(r.Top).arg(r.Width).arg(r.Height);
}

bool Near(const vyrn::FrameRect& a, const vyrn::FrameRect& b, int slack) {
  return std::abs(a.Left - b.Left) <= slack && std::abs(a.Top - b.Top) <= slack &&
         std::abs(a.Width - b.Width) <= slack && std::abs(a.Height - b.Height) <= slack;
}

// A turn of the wheel with the pointer over `target`, delivered as the desktop delivers it: the
// widget under the pointer first, then its parents while they ignore it.
void Wheel(QWidget* target, QPoint at, int notches) {
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::sendEvent(target, &wheel);
}

// Drags the frame by (dx, dy) with the left button, as the mouse does.
void DragFrame(TForm1& f, int dx, int dy) {
  const QPoint grab(20, 20);
  QTest::mousePress(f.Shape4, Qt::LeftButton, {}, grab);
  QTest::mouseMove(f.Shape4, grab + QPoint(dx, dy));
  QTest::mouseRelease(f.Shape4, Qt::LeftButton, {}, grab + QPoint(dx, dy));
}

}  // namespace

class SilentChangesTest : public QObject {
  Q_OBJECT
 private slots:
  void keyReleasesThatChangeNothingKeepTheHeight_data();
  void keyReleasesThatChangeNothingKeepTheHeight();
  void wheelChangesOnlyTheBoxWithTheFocus_data();
  void wheelChangesOnlyTheBoxWithTheFocus();
  void resizeKeepsTheCropInPhotoPixels_data();
  void resizeKeepsTheCropInPhotoPixels();
  void choosingAPresetFromTheListPlacesTheFrameOnce_data();
  void choosingAPresetFromTheListPlacesTheFrameOnce();
};

void SilentChangesTest::keyReleasesThatChangeNothingKeepTheHeight_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Tab into the width box") << "tab";
  QTest::newRow("Enter that closed the import dialog") << "enter";
  QTest::newRow("Escape that closed an error box") << "escape";
  QTest::newRow("an arrow key") << "arrow";
}

void SilentChangesTest::keyReleasesThatChangeNothingKeepTheHeight() {
  QFETCH(QString, how);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("silent-keys");
  w.Import({vyrn::test::WriteBmp(dir / "photo.bmp", 160, 120, 1)});  // 4:3
  f.ComboBox1->setCurrentIndex(4);                                    // "1280 x 1024"
  QCOMPARE(f.Edit4->text(), QString("1024"));

  if (how == "tab") {
    // The press goes to the control before the width box, which passes the focus on; the
    // release lands in the width box.
    f.CheckBox1->setFocus();
    QTest::keyPress(f.CheckBox1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Edit3);
    QTest::keyRelease(f.Edit3, Qt::Key_Tab);
  } else {
    f.Edit3->setFocus();
    if (how == "enter") QTest::keyRelease(f.Edit3, Qt::Key_Return);
    if (how == "escape") QTest::keyRelease(f.Edit3, Qt::Key_Escape);
    if (how == "arrow") QTest::keyClick(f.Edit3, Qt::Key_Left);
  }
  QCOMPARE(f.Edit4->text(), QString("1024"));
  QVERIFY(w.services.Errors.isEmpty());

  // The merge writes the size the preset box shows.
  f.BitBtn10->click();
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(f.State.WorkPicture.Width(), 1280);
  QCOMPARE(f.State.WorkPicture.Height(), 1024);
}

void SilentChangesTest::wheelChangesOnlyTheBoxWithTheFocus_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<bool>("focused");
  for (const char* box : {"Scale", "Angle", "preset"}) {
    QTest::addRow("%s without the focus", box) << box << false;
    QTest::addRow("%s with the focus", box) << box << true;
  }
}

void SilentChangesTest::wheelChangesOnlyTheBoxWithTheFocus() {
  QFETCH(QString, box);
  QFETCH(bool, focused);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("silent-wheel");
  w.Import({vyrn::test::WriteBmp(dir / "photo.bmp", 160, 120, 1)});
  DragFrame(f, 30, 10);
  const QRect frame = f.Shape4->geometry();
  const std::int64_t angle = f.State.AngleValue;
  QComboBox* target = box == "Scale" ? f.ComboBox2 : box == "Angle" ? f.ComboBox3 : f.ComboBox1;
  const QString text = target->currentText();
  f.Button1->setFocus();
  if (focused) target->setFocus();

  // The pointer is over the box's arrow, as when the wheel scrolls the panel past it.
  Wheel(target, QPoint(target->width() - 8, target->height() / 2), +1);

  if (focused) {
    QVERIFY(target->currentText() != text);
    return;
  }
  QCOMPARE(target->currentText(), text);
  QCOMPARE(f.State.AngleValue, angle);
  QCOMPARE(f.Shape4->geometry(), frame);
  QCOMPARE(QApplication::focusWidget(), f.Button1);
}

void SilentChangesTest::resizeKeepsTheCropInPhotoPixels_data() {
  QTest::addColumn<QList<QSize>>("sizes");  // window sizes, one after another
  QTest::addColumn<bool>("dragged");        // the frame was dragged first
  QTest::newRow("restored smaller") << QList<QSize>{{1000, 600}} << false;
  QTest::newRow("larger") << QList<QSize>{{1900, 1000}} << false;
  QTest::newRow("taller than wide") << QList<QSize>{{1000, 1100}} << true;
  QTest::newRow("dragged, then restored") << QList<QSize>{{1100, 650}} << true;
  // Rounding must not build up over many resizes.
  QList<QSize> many;
  for (int i = 0; i < 10; ++i) many << QSize(900 + 37 * i, 520 + 23 * i) << QSize(1264, 731);
  QTest::newRow("ten times there and back, then maximised") << (many << QSize(1500, 900)) << true;
  // A photo area of no size keeps the fit; the next real size refits from it.
  QTest::newRow("minimised, then maximised") << QList<QSize>{{585, 58}, {1500, 900}} << false;
}

void SilentChangesTest::resizeKeepsTheCropInPhotoPixels() {
  QFETCH(QList<QSize>, sizes);
  QFETCH(bool, dragged);
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("silent-resize");
  w.Import({vyrn::test::WriteBmp(dir / "photo.bmp", 1600, 1200, 1)});
  QCOMPARE(MergeCrop(f), (vyrn::FrameRect{0, 100, 1600, 1000}));
  if (dragged) DragFrame(f, 40, -25);
  const vyrn::FrameRect before = MergeCrop(f);

  std::int64_t largestScale = f.State.DisplayScale;
  for (const QSize& size : sizes) {
    f.resize(size);
    QCOMPARE(f.size(), size);
    largestScale = std::max(largestScale, f.State.DisplayScale);
  }
  // One view pixel is DisplayScale / 10000 photo pixels; the frame lands to within one.
  const int slack = static_cast<int>(largestScale / 10000) + 1;
  QVERIFY2(Near(MergeCrop(f), before, slack), qPrintable(Text(MergeCrop(f)) + " against " + Text(before)));
  // What the user sees framed is what the merge takes: the view shows the photo with the fit
  // values the merge uses (the view's own rounding adds a pixel).
  QVERIFY2(Near(SeenCrop(f), before, 2 * slack + 1), qPrintable(Text(SeenCrop(f)) + " against " + Text(before)));
}

void SilentChangesTest::choosingAPresetFromTheListPlacesTheFrameOnce_data() {
  QTest::addColumn<int>("item");         // the item chosen
  QTest::addColumn<bool>("photoLoaded"); // the import loaded its photo; if not, each placement fails
  QTest::addColumn<QRect>("frame");      // where the frame goes, for the 1920 x 1080 photo
  QTest::newRow("the item shown") << 3 << true << QRect(34, 145, 608, 380);
  QTest::newRow("another item") << 2 << true << QRect(84, 145, 507, 380);
  QTest::newRow("the item shown, no photo") << 3 << false << QRect();
  QTest::newRow("another item, no photo") << 7 << false << QRect();
}

void SilentChangesTest::choosingAPresetFromTheListPlacesTheFrameOnce() {
  QFETCH(int, item);
  QFETCH(bool, photoLoaded);
  QFETCH(QRect, frame);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("silent-preset");
  const QString photo = photoLoaded ? vyrn::test::WriteBmp(dir / "wide.bmp", 1920, 1080, 1)
                                    : QString::fromStdString((dir / "missing.bmp").string());
  w.Import({photo});
  w.services.Errors.clear();
  DragFrame(f, 50, 40);
  const QRect dragged = f.Shape4->geometry();

  // F4 opens the list; the arrow keys go to the item and Enter chooses it.
  f.ComboBox1->setFocus();
  QTest::keyClick(f.ComboBox1, Qt::Key_F4);
  QAbstractItemView* list = f.ComboBox1->view();
  QTRY_VERIFY(list->isVisible());
  for (int i = f.ComboBox1->currentIndex(); i < item; ++i) QTest::keyClick(list, Qt::Key_Down);
  for (int i = f.ComboBox1->currentIndex(); i > item; --i) QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Return);
  QTRY_VERIFY(!list->isVisible());
  QCOMPARE(f.ComboBox1->currentIndex(), item);

  if (photoLoaded) {
    QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
    QCOMPARE(f.Shape4->geometry(), frame);
  } else {
    // The placement ran once: one message, whether or not the text changed.
    QCOMPARE(w.services.Errors, QStringList{"Invalid floating point operation"});
    QCOMPARE(f.Shape4->geometry(), dragged);
  }
}

QTEST_MAIN(SilentChangesTest)
#include "SilentChangesTest.moc"
