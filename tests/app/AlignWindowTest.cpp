// The window's alignment through real input: the "Align views" box and the key-subject click,
// the merge saved against `vyrn merge --align --key` of the same photos, a sequence that cannot
// be aligned; and photos with an EXIF orientation, which import upright.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include "align/gui/AlignController.h"
#include "app/Controls.h"
#include "framing/Framing.h"
#include "samples/LayeredScene.h"
#include "tests/app/AppTest.h"
#include "tests/output/Subprocess.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

// IMG_0001.jpg .. in `dir`: views of a layered scene, each turned, scaled and shifted by hand;
// the last one of another scene when `lastElsewhere`.
QStringList WriteSequence(const fs::path& dir, bool lastElsewhere = false) {
  const vyrn::scene::Misalignment mis[] = {{0.8, 1.01, 3, 6}, {-0.6, 0.99, -2, -5}, {0.3, 1, 1, 2}, {1.1, 1.0, 0, -7}};
  QStringList paths;
  for (int i = 0; i < 4; ++i) {
    vyrn::scene::Scene s;
    s.Width = 640, s.Height = 480;
    s.BackgroundDisparity = -2;
    s.Discs = {{200, 180, 90, 4, 31}, {430, 300, 110, 8, 32}, {320, 240, 60, 12, 33}};
    if (lastElsewhere && i == 3) {
      s.Seed = 77;
      for (vyrn::scene::Disc& d : s.Discs) d.Seed += 40;
    }
    const fs::path path = dir / ("IMG_000" + std::to_string(i + 1) + ".jpg");
    vyrn::test::WriteFileBytes(path, vyrn::test::EncodeJpeg(vyrn::scene::RenderView(s, i, 4, mis[i]), 95));
    paths << QString::fromStdString(path.string());
  }
  return paths;
}

// A click on the check box's indicator, as the user aims it.
void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

}  // namespace

class AlignWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void AlignedMergeIsTheToolsMerge();
  void SequenceThatCannotBeAlignedLeavesTheViews();
  void TurnedPhotosImportUpright();
};

void AlignWindowTest::AlignedMergeIsTheToolsMerge() {
  Window w;
  TForm1& f = *w.form;
  const fs::path dir = vyrn::test::ScratchDir("window-align");
  const QStringList photos = WriteSequence(dir);
  w.Import(photos);
  QCOMPARE(f.State.PhotoWidth, 640);
  QVERIFY(f.Aligner->CheckBox6->isVisibleTo(&f));
  // Beside the big Test button, the two captions in the panel's small type, and whole in their places.
  for (QWidget* control : std::initializer_list<QWidget*>{f.Aligner->CheckBox6, f.Aligner->BitBtn12}) {
    QCOMPARE(control->font().pixelSize(), 16);
    QVERIFY2(control->sizeHint().width() <= control->width() && control->sizeHint().height() <= control->height(),
             qPrintable(control->property("text").toString()));
  }

  QSignalSpy progress(f.ProgressBar1, &QProgressBar::valueChanged);
  const int busyBefore = w.services.BusyCalls;
  ClickBox(f.Aligner->CheckBox6);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QVERIFY(f.Aligner->CheckBox6->isChecked());
  // The alignment ran with the busy cursor and the progress bar, and both are back.
  QVERIFY(w.services.BusyCalls > busyBefore);
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QVERIFY(progress.count() >= 3);
  QCOMPARE(progress.last().at(0).toInt(), 0);
  // The photo view shows the common frame, a little smaller than the photos, with the frame on it.
  QVERIFY(f.State.PhotoWidth < 640 && f.State.PhotoWidth > 560);
  QVERIFY(f.State.PhotoHeight < 480 && f.State.PhotoHeight > 400);
  QCOMPARE(f.Image1->Image().width(), f.State.PhotoWidth);

  // The key subject: the button arms the next click, which marks it and does not move the frame.
  const QRect frameBefore = f.Shape4->geometry();
  QTest::mouseClick(f.Aligner->BitBtn12, Qt::LeftButton);
  const QPoint subject = f.Shape4->geometry().center() + QPoint(12, -9);
  QTest::mousePress(f.Shape4, Qt::LeftButton, {}, subject - f.Shape4->pos());
  QTest::mouseMove(f.Shape4, subject - f.Shape4->pos() + QPoint(40, 20));
  QTest::mouseRelease(f.Shape4, Qt::LeftButton, {}, subject - f.Shape4->pos() + QPoint(40, 20));
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QVERIFY(f.Aligner->Key().has_value());
  QVERIFY(f.Aligner->KeyMarker->isVisible());
  const QString key = QString("%1,%2").arg(f.Aligner->Key()->x()).arg(f.Aligner->Key()->y());
  QCOMPARE(f.StatusPanel[2]->text(), "Key subject: " + key);
  // The press on the frame marked the subject: the frame is where the new alignment placed it,
  // centred across the frame as before, not moved by the pointer's 40 pixels.
  QCOMPARE(f.Shape4->x() + f.Shape4->width() / 2, frameBefore.x() + frameBefore.width() / 2);
  // The next press drags the frame again, as always.
  const QRect placed = f.Shape4->geometry();
  QTest::mousePress(f.Shape4, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(f.Shape4, QPoint(5, 8));  // past the drag distance
  QTest::mouseRelease(f.Shape4, Qt::LeftButton, {}, QPoint(5, 8));
  QCOMPARE(f.Shape4->geometry(), placed.translated(-15, -12));

  // A click on a photo of the list shows its aligned view, as the preview's frames do.
  QListWidget* list = f.ListBox1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(f.Image1->Image().size(), QSize(f.State.PhotoWidth, f.State.PhotoHeight));

  f.BitBtn10->click();
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  const QString saved = QString::fromStdString((dir / "window.bmp").string());
  w.services.SaveAnswers << saved;
  f.BitBtn8->click();

  const vyrn::FrameRect crop = vyrn::CropFromFrame(
      {f.Shape4->x(), f.Shape4->y(), f.Shape4->width(), f.Shape4->height()},
      {f.State.DisplayScale, f.State.DisplayOffsetX, f.State.DisplayOffsetY});
  std::vector<std::string> args = {VYRN_TOOL, "merge", "-q", "--align", "--key", key.toStdString(), "--crop",
                                   std::to_string(crop.Left) + "," + std::to_string(crop.Top) + "," +
                                       std::to_string(crop.Width) + "," + std::to_string(crop.Height),
                                   "-o", (dir / "tool.bmp").string()};
  for (const QString& p : photos) args.push_back(p.toStdString());
  const auto run = vyrn::test::RunProgram(args, dir);
  QVERIFY2(run.exitCode == 0, run.err.c_str());
  QVERIFY(vyrn::test::ReadFileBytes(dir / "window.bmp") == vyrn::test::ReadFileBytes(dir / "tool.bmp"));

  // A new sequence with another first photo, imported with the box checked, is aligned at once
  // and drops the key subject.
  const fs::path other = vyrn::test::ScratchDir("window-align-other");
  QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
  w.Import(WriteSequence(other));
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QVERIFY(!f.Aligner->Key().has_value());
  QVERIFY(!f.Aligner->KeyMarker->isVisible());
  QVERIFY(f.State.PhotoWidth < 640);

  // Unchecked, the window is back on the photos as shot.
  ClickBox(f.Aligner->CheckBox6);
  QVERIFY(!f.Aligner->CheckBox6->isChecked());
  QCOMPARE(f.State.PhotoWidth, 640);
  QCOMPARE(f.State.PhotoHeight, 480);
}

void AlignWindowTest::SequenceThatCannotBeAlignedLeavesTheViews() {
  Window w;
  TForm1& f = *w.form;
  const fs::path dir = vyrn::test::ScratchDir("window-align-refused");
  const QStringList photos = WriteSequence(dir, true);
  w.Import(photos);
  const QImage shown = f.Image1->Image();
  const QRect frame = f.Shape4->geometry();
  ClickBox(f.Aligner->CheckBox6);
  QCOMPARE(w.services.Errors.size(), 1);
  QVERIFY2(w.services.Errors.front().startsWith(photos[3] + ": cannot align with " + photos[2] + ": "),
           qPrintable(w.services.Errors.front()));
  QVERIFY(w.services.Errors.front().endsWith(" matching features, at least 40 needed"));
  QVERIFY(!f.Aligner->CheckBox6->isChecked());
  QVERIFY(f.Image1->Image() == shown);
  QCOMPARE(f.Shape4->geometry(), frame);
  QCOMPARE(f.State.PhotoWidth, 640);
  QCOMPARE(w.services.Busy, 0);
}

// A phone's portrait photo: stored 640 x 480 with the EXIF orientation "turn 90 degrees
// clockwise"; the import, the photo view and the list's click show it 480 x 640.
void AlignWindowTest::TurnedPhotosImportUpright() {
  Window w;
  TForm1& f = *w.form;
  const fs::path dir = vyrn::test::ScratchDir("window-orientation");
  vyrn::scene::Scene s;
  const std::string jpeg =
      vyrn::test::WithExifOrientation(vyrn::test::EncodeJpeg(vyrn::scene::RenderView(s, 0, 1, {}), 95), 6);
  const fs::path path = dir / "portrait.jpg";
  vyrn::test::WriteFileBytes(path, jpeg);
  w.Import({QString::fromStdString(path.string()), QString::fromStdString(path.string())});
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(f.State.PhotoWidth, 480);
  QCOMPARE(f.State.PhotoHeight, 640);
  QCOMPARE(f.Image1->Image().size(), QSize(480, 640));
  QListWidget* list = f.ListBox1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  QCOMPARE(f.Image1->Image().size(), QSize(480, 640));
}

QTEST_MAIN(AlignWindowTest)
#include "AlignWindowTest.moc"
