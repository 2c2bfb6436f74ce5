// The frame must mark what the merge takes: it follows a size typed in W and H or in the preset
// box, and the photo that comes first in the list, however it got there. Each case saves its merge
// and compares it with the batch tool's, which crops the photos the way the frame shows.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/Controls.h"
#include "framing/Framing.h"
#include "photos/PictureLoading.h"
#include "tests/app/AppTest.h"
#include "tests/support/PictureEncoders.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

vyrn::FrameRect Frame(const TForm1& f) { return {f.Shape4->x(), f.Shape4->y(), f.Shape4->width(), f.Shape4->height()}; }

// Where an import places the frame for an output of W x H over the photo framed now.
QRect PlacedFrame(const TForm1& f, int W, int H) {
  const vyrn::FrameRect r =
      vyrn::PlaceCropFrame(f.State.PhotoWidth, f.State.PhotoHeight, W, H,
                           {f.State.DisplayScale, f.State.DisplayOffsetX, f.State.DisplayOffsetY}, 0, 0);
  return {r.Left, r.Top, r.Width, r.Height};
}

// The batch tool's merge of `photos`, with `options`, as the bytes of its BMP file.
QByteArray ToolMerge(const fs::path& dir, const QStringList& options, const QStringList& photos) {
  const QString out = QString::fromStdString((dir / "tool.bmp").string());
  QProcess tool;
  tool.start(VYRN_TOOL, QStringList{"merge", "--quiet"} + options + QStringList{"-o", out} + photos);
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
    qWarning("vyrn: %s", tool.readAllStandardError().constData());
  return QByteArray::fromStdString(vyrn::test::ReadFileBytes(out.toStdString()));
}

// Merge with the mouse, save through the dialog; the saved file's bytes.
QByteArray MergeAndSave(Window& w, const fs::path& dir) {
  QTest::mouseClick(w.form->BitBtn10, Qt::LeftButton);
  const QString saved = QString::fromStdString((dir / "window.bmp").string());
  w.services.SaveAnswers << saved;
  QTest::mouseClick(w.form->BitBtn8, Qt::LeftButton);
  return QByteArray::fromStdString(vyrn::test::ReadFileBytes(saved.toStdString()));
}

// Replaces the text of a box with `text` typed on the keyboard.
void Retype(QWidget* box, const QString& text) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// How a typed value is committed.
void Commit(TForm1& f, QWidget* box, const QString& how) {
  if (how == "Enter") QTest::keyClick(box, Qt::Key_Return);
  if (how == "Tab") QTest::keyClick(box, Qt::Key_Tab);
  if (how == "click") QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, 300));
}

// Photos of distinct sizes w x h (seeded i + 1), named in list order.
QStringList Photos(const fs::path& dir, const QList<QSize>& sizes) {
  QStringList paths;
  for (int i = 0; i < sizes.size(); ++i) {
    const QString name = QString("p%1.bmp").arg(i + 1);
    paths << vyrn::test::WriteBmp(dir / name.toStdString(), sizes[i].width(), sizes[i].height(), i + 1);
  }
  return paths;
}

QString Path(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

class FrameFollowsTest : public QObject {
  Q_OBJECT
 private slots:
  void typedWidthAndHeightReshapeTheFrame_data();
  void typedWidthAndHeightReshapeTheFrame();
  void aSizeTypedInThePresetBox_data();
  void aSizeTypedInThePresetBox();
  void aNewFirstEntryIsFramedBeforeAnyMerge_data();
  void aNewFirstEntryIsFramedBeforeAnyMerge();
};

void FrameFollowsTest::typedWidthAndHeightReshapeTheFrame_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<QString>("width");   // typed into W, then Tab; empty: W left alone
  QTest::addColumn<QString>("height");  // typed into H; empty: the width rule's proposal stays
  QTest::addColumn<QString>("commit");  // of H: Enter, Tab, a click elsewhere, or none before the merge
  QTest::addColumn<QPoint>("drag");     // the frame dragged first
  QTest::addColumn<QSize>("output");
  QTest::newRow("1366 x 768 over 1280 x 800, Enter") << 3 << "1366" << "768" << "Enter" << QPoint() << QSize(1366, 768);
  QTest::newRow("1366 x 768, Tab") << 3 << "1366" << "768" << "Tab" << QPoint() << QSize(1366, 768);
  QTest::newRow("1366 x 768, a click elsewhere") << 3 << "1366" << "768" << "click" << QPoint() << QSize(1366, 768);
  QTest::newRow("1366 x 768, straight to Merge") << 3 << "1366" << "768" << "none" << QPoint() << QSize(1366, 768);
  QTest::newRow("H only") << 3 << "" << "600" << "Enter" << QPoint() << QSize(1280, 600);
  // The width rule proposes 960 for the 4:3 photo.
  QTest::newRow("1920 x 1080, W 1280") << 7 << "1280" << "" << "none" << QPoint() << QSize(1280, 960);
  QTest::newRow("dragged down, keeps its centre") << 3 << "1366" << "768" << "Enter" << QPoint(0, 30) << QSize(1366, 768);
  QTest::newRow("dragged to the top, shrinks about its centre")
      << 7 << "" << "1400" << "Enter" << QPoint(0, -60) << QSize(1920, 1400);
}

void FrameFollowsTest::typedWidthAndHeightReshapeTheFrame() {
  QFETCH(int, preset);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QString, commit);
  QFETCH(QPoint, drag);
  QFETCH(QSize, output);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("frame-follows-size");
  // 675 photo pixels across the 675-pixel view: the frame is in photo pixels, as the tool's crop.
  const QStringList photos = Photos(dir, {{675, 506}, {675, 506}});
  w.Import(photos);
  f.ComboBox1->setCurrentIndex(preset);
  if (!drag.isNull()) {
    const QPoint grab = f.Shape4->rect().center();
    QTest::mousePress(f.Shape4, Qt::LeftButton, {}, grab);
    QTest::mouseMove(f.Shape4, grab + drag);
    QTest::mouseRelease(f.Shape4, Qt::LeftButton, {}, grab + drag);
  }
  const QRect before = f.Shape4->geometry();

  if (!width.isEmpty()) {
    Retype(f.Edit3, width);
    QTest::keyClick(f.Edit3, Qt::Key_Tab);
  }
  if (!height.isEmpty()) {
    Retype(f.Edit4, height);
    Commit(f, f.Edit4, commit);
  }
  if (commit != "none") {
    // Committed: the frame has the output's proportions before any merge.
    QVERIFY(f.Shape4->geometry() != before);
    if (drag.isNull()) QCOMPARE(f.Shape4->size(), PlacedFrame(f, output.width(), output.height()).size());
  }
  QCOMPARE(QSize(f.Edit3->text().toInt(), f.Edit4->text().toInt()), output);

  // "none" merges straight from the box with the focus, as a merge from the hidden button does.
  QByteArray merged;
  if (commit == "none") {
    f.BitBtn10->click();
    const QString saved = Path(dir / "window.bmp");
    w.services.SaveAnswers << saved;
    f.BitBtn8->click();
    merged = QByteArray::fromStdString(vyrn::test::ReadFileBytes(saved.toStdString()));
  } else {
    merged = MergeAndSave(w, dir);
  }
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  const QRect placed = PlacedFrame(f, output.width(), output.height());
  const QString size = QString("%1x%2").arg(output.width()).arg(output.height());
  if (drag.isNull()) {
    QCOMPARE(f.Shape4->geometry(), placed);
    QVERIFY(merged == ToolMerge(dir, {"--size", size}, photos));
  } else {
    // About the centre the user chose, as large as fits on the photo.
    const QPoint centre2 = before.topLeft() * 2 + QPoint(before.width(), before.height());
    const QRect now = f.Shape4->geometry();
    const QPoint nowCentre2 = now.topLeft() * 2 + QPoint(now.width(), now.height());
    QVERIFY2((nowCentre2 - centre2).manhattanLength() <= 2, qPrintable(QString("centre moved by %1, %2")
                                                                           .arg(nowCentre2.x() - centre2.x())
                                                                           .arg(nowCentre2.y() - centre2.y())));
    const QRect photo(f.State.DisplayOffsetX, f.State.DisplayOffsetY, 675, 506);
    QVERIFY(photo.adjusted(-1, -1, 1, 1).contains(now));
    QVERIFY(now.width() <= placed.width() && now.height() <= placed.height());
    QVERIFY(now.top() <= photo.top() + 1 || now.bottom() >= photo.bottom() - 1 || now.size() == placed.size());
    // Its proportions are the output's, to within the rounding of a pixel.
    QVERIFY(std::abs(now.width() * output.height() - now.height() * output.width()) <= output.width());
    const vyrn::FrameRect crop =
        vyrn::CropFromFrame(Frame(f), {f.State.DisplayScale, f.State.DisplayOffsetX, f.State.DisplayOffsetY});
    const QString cropText = QString("%1,%2,%3,%4").arg(crop.Left).arg(crop.Top).arg(crop.Width).arg(crop.Height);
    QVERIFY(merged == ToolMerge(dir, {"--size", size, "--crop", cropText}, photos));
  }
}

void FrameFollowsTest::aSizeTypedInThePresetBox_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("commit");
  QTest::addColumn<QSize>("output");   // the size merged
  QTest::addColumn<QString>("message");
  const QString refused = "' is not an output size.\nType the width and height in pixels, such as 1366 x 768.";
  QTest::newRow("W x H, Enter") << "1366 x 768" << "Enter" << QSize(1366, 768) << "";
  QTest::newRow("WxH, Enter") << "1366x768" << "Enter" << QSize(1366, 768) << "";
  QTest::newRow("WXH, Tab") << "1024X600" << "Tab" << QSize(1024, 600) << "";
  QTest::newRow("a click elsewhere") << " 1366 x 768 " << "click" << QSize(1366, 768) << "";
  QTest::newRow("words") << "1366 by 768" << "Enter" << QSize(1280, 800) << "'1366 by 768" + refused;
  QTest::newRow("a side of 0") << "0 x 768" << "Enter" << QSize(1280, 800) << "'0 x 768" + refused;
  QTest::newRow("three numbers") << "1366 x 768 x 2" << "Tab" << QSize(1280, 800) << "'1366 x 768 x 2" + refused;
}

void FrameFollowsTest::aSizeTypedInThePresetBox() {
  QFETCH(QString, typed);
  QFETCH(QString, commit);
  QFETCH(QSize, output);
  QFETCH(QString, message);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("frame-follows-preset-box");
  const QStringList photos = Photos(dir, {{675, 506}, {675, 506}});
  w.Import(photos);

  Retype(f.ComboBox1->lineEdit(), typed);
  Commit(f, f.ComboBox1->lineEdit(), commit);
  // Once, also when the focus leaves after Enter: the box's text was handled when committed.
  if (commit == "Enter") QTest::keyClick(f.ComboBox1->lineEdit(), Qt::Key_Tab);
  QTest::qWait(20);
  QVERIFY2(w.services.Errors == (message.isEmpty() ? QStringList() : QStringList{message}),
           qPrintable(w.services.Errors.join(" | ")));
  w.services.Errors.clear();
  QCOMPARE(QSize(f.Edit3->text().toInt(), f.Edit4->text().toInt()), output);
  QCOMPARE(f.Shape4->geometry(), PlacedFrame(f, output.width(), output.height()));

  const QByteArray merged = MergeAndSave(w, dir);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QVERIFY(merged == ToolMerge(dir, {"--size", QString("%1x%2").arg(output.width()).arg(output.height())}, photos));
}

void FrameFollowsTest::aNewFirstEntryIsFramedBeforeAnyMerge_data() {
  QTest::addColumn<QString>("steps");
  QTest::newRow("after a quilt, a broken first photo deleted") << "quilt";
  QTest::newRow("first run, a missing first photo deleted") << "first run";
  QTest::newRow("Rv brings the last photo first") << "reverse";
  QTest::newRow("Alt+Down moves the first photo down") << "down";
}

void FrameFollowsTest::aNewFirstEntryIsFramedBeforeAnyMerge() {
  QFETCH(QString, steps);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("frame-follows-first-entry");
  QStringList merged;  // the photos the merge must take, in order
  QString badMessage;  // why the first photo of the second import cannot be read
  const auto deleteFirst = [&] {
    // No merge on the frame of another photo: it says again which photo it cannot read.
    const vyrn::Picture before = f.State.WorkPicture;
    QTest::mouseClick(f.BitBtn10, Qt::LeftButton);
    QCOMPARE(w.services.Errors, QStringList{badMessage});
    w.services.Errors.clear();
    QVERIFY(f.State.WorkPicture == before);
    // The list points at the photo that cannot be read: Delete takes it out.
    QCOMPARE(QApplication::focusWidget(), f.ListBox1);
    QCOMPARE(f.ListBox1->currentRow(), 0);
    QTest::keyClick(f.ListBox1, Qt::Key_Delete);
  };
  if (steps == "quilt") {
    // A quilt of 4 x 2 views of 640 x 360, merged once; then Cl and an import whose first photo
    // is damaged.
    vyrn::test::WriteFileBytes(dir / "scene_qs4x2a1.78.png", vyrn::test::EncodePng(vyrn::test::PatternPicture(2560, 720, 9)));
    w.Import({Path(dir / "scene_qs4x2a1.78.png")});
    QCOMPARE(f.StatusPanel[1]->text(), QString("Photo size:  640 x 360 pixels"));
    QTest::mouseClick(f.BitBtn10, Qt::LeftButton);
    QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
    QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
    vyrn::test::WriteFileBytes(dir / "0bad.jpg", "\xff\xd8\xff\xe0 not really a JPEG file");
    try {
      vyrn::Picture p;
      vyrn::LoadPhotoFile((dir / "0bad.jpg").string(), p);
    } catch (const vyrn::Error& e) {
      badMessage = e.what();
    }
    merged = Photos(dir, {{640, 480}, {640, 480}, {640, 480}, {640, 480}, {640, 480}});
    w.Import(QStringList{Path(dir / "0bad.jpg")} + merged);
    QCOMPARE(w.services.Errors, QStringList{badMessage});
    w.services.Errors.clear();
    deleteFirst();
  } else if (steps == "first run") {
    badMessage = QString("Cannot open file \"%1\". ").arg(Path(dir / "nonexist.jpg")) + std::strerror(ENOENT);
    merged = Photos(dir, {{640, 480}});
    // As the photos named on the command line are imported.
    f.RunHandler([&] { f.ImportPhotos({Path(dir / "nonexist.jpg"), merged[0]}); });
    QCOMPARE(w.services.Errors, QStringList{badMessage});
    w.services.Errors.clear();
    deleteFirst();
  } else {
    // 675 photo pixels across the 675-pixel view: the frame is in photo pixels, as the tool's crop.
    const QStringList photos = Photos(dir, {{675, 506}, {675, 380}, {675, 600}});
    w.Import(photos);
    if (steps == "reverse") {
      QTest::mouseClick(f.BitBtn5, Qt::LeftButton);
      merged = {photos[2], photos[1], photos[0]};
    } else {
      QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, f.ListBox1->visualItemRect(f.ListBox1->item(0)).center());
      QTest::keyClick(f.ListBox1, Qt::Key_Down, Qt::AltModifier);
      merged = {photos[1], photos[0], photos[2]};
    }
  }
  QCOMPARE(w.Entries(), merged);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));

  // The photo view shows the new first photo, fitted and framed as after an import.
  vyrn::Picture first;
  vyrn::LoadPhotoFile(merged[0].toStdString(), first);
  QCOMPARE(f.Image1->Image(), vyrn::ToQImage(first));
  QCOMPARE(f.StatusPanel[1]->text(), QString("Photo size:  %1 x %2 pixels").arg(first.Width()).arg(first.Height()));
  const vyrn::PhotoFit fit = vyrn::FitPhotoToView(first.Width(), first.Height(), f.Image1->width(), f.Image1->height());
  QCOMPARE(f.State.DisplayScale, fit.DisplayScale);
  QCOMPARE(f.Shape4->geometry(), PlacedFrame(f, 1280, 800));
  // A preset places the frame over it too.
  f.ComboBox1->setFocus();
  QTest::keyClick(f.ComboBox1, Qt::Key_Down);
  QCOMPARE(f.ComboBox1->currentIndex(), 4);
  QTest::keyClick(f.ComboBox1, Qt::Key_Up);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(f.Shape4->geometry(), PlacedFrame(f, 1280, 800));

  const QByteArray bytes = MergeAndSave(w, dir);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QVERIFY(bytes == ToolMerge(dir, {"--size", "1280x800"}, merged));
}

QTEST_MAIN(FrameFollowsTest)
#include "FrameFollowsTest.moc"
