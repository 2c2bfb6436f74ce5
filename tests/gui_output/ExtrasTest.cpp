// The full-screen view, the GIF button, the rotation and the mode shapes, through the main
// window's handlers and controls.
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <gif_lib.h>
#include <memory>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "output/gui/Unit4.h"
#include "tests/gui_output/Photos.h"
#include "tests/support/FakeServices.h"
#include "tests/support/TestData.h"

using vyrn::test::FakeServices;

namespace {

// A picture whose every pixel encodes its place, so any misplaced pixel shows.
vyrn::Picture PlacePicture(int w, int h) {
  vyrn::Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(y);
      // The third byte holds the bits above 255: x in the low nibble, y in the high one. Pixel
      // (1279, 799) becomes 255, 31, 52, as 1279 is 4 * 256 + 255 and 799 is 3 * 256 + 31. Places
      // stay distinct up to 4096 in each direction.
      px[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
    }
  return p;
}

// Gives the number of images in the file, or -1 when it cannot be opened or decoded. The count is
// read before DGifCloseFile, which frees the structure that holds it.
int GifFrames(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return -1;
  const int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
  DGifCloseFile(gif, &error);
  return frames;
}

}  // namespace

// Qt Test runs each test slot between init and cleanup, so every case and every data row starts
// with a new window and new services. Import is kept out of the slots because it is a helper, not
// a case.
class ExtrasTest : public QObject {
  Q_OBJECT

  std::filesystem::path dir_;
  std::unique_ptr<FakeServices> services_;
  std::unique_ptr<TForm1> main_;

  // Imports n photos and sets a small output size for quick merges.
  void Import(int n) {
    // The answer has to be queued before the click, since the click opens the dialog that takes
    // it.
    services_->OpenAnswers << vyrn::test::WritePhotos(dir_, n);
    main_->Button1->click();
    // A failed QCOMPARE returns from this helper only; the calling test goes on, though it is
    // already marked as failed.
    QCOMPARE(main_->ListBox1->count(), n);
    main_->Edit3->setText("160");
    main_->Edit4->setText("100");
  }

 private slots:
  void init() {
    dir_ = vyrn::test::ScratchDir("gui_output_extras");
    services_ = std::make_unique<FakeServices>();
    services_->Screen = QRect(0, 0, 96, 60);
    services_->Work = QRect(0, 0, 640, 400);
    services_->Folder = QString::fromStdString(dir_.string());
    main_ = std::make_unique<TForm1>(*services_);
  }
  void cleanup() {
    // The window goes first because it works through the services object.
    main_.reset();
    services_.reset();
  }

  void fullScreenViewShowsThePicturePixelForPixel() {
    services_->Work = QRect(0, 0, 120, 70);  // smaller than the picture: the rest is cut off
    // At 150 x 50 in a 120 x 70 view, the right 30 columns are cut off and the lowest 20 rows show
    // the background, so one picture covers both cases.
    main_->State.WorkPicture = PlacePicture(150, 50);
    main_->Image1Click();
    TForm4* view = main_->Form4;
    QVERIFY(view != nullptr);
    QVERIFY(view->isVisible());
    QVERIFY(view->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(view->windowTitle(), QString("Movra"));
    QCOMPARE(view->geometry(), services_->Work);
    QCOMPARE(view->parent(), main_.get());
    // A copy: later changes of the working picture do not reach the view.
    const vyrn::Picture shownPicture = main_->State.WorkPicture;
    main_->State.WorkPicture.Fill(0, 0, 0);

    const qreal dpr = view->devicePixelRatioF();
    // Both images are brought to RGB32, where alpha is always opaque, so whole QRgb values can be
    // compared.
    const QImage screen = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = vyrn::ToQImage(shownPicture).convertToFormat(QImage::Format_RGB32);
    const QRgb background = view->palette().color(QPalette::Button).rgb();
    QCOMPARE(screen.size(), QSize(120, 70) * dpr);
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) {
        const QRgb want = picture.rect().contains(x, y) ? picture.pixel(x, y) : background;
        if (screen.pixel(x, y) != want) QFAIL(qPrintable(QString("differs at %1, %2").arg(x).arg(y)));
      }

    // Other keys than Escape do nothing; a click hides it, and it stays owned by the main window.
    QTest::keyClick(view, Qt::Key_Space);
    // Escape together with Shift counts as another key, so the view must stay up.
    QTest::keyClick(view, Qt::Key_Escape, Qt::ShiftModifier);
    QVERIFY(view->isVisible());
    // The point lies below the 50 picture rows, so a click on bare background has to hide the view
    // too.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(100, 60));
    QVERIFY(!view->isVisible());
    main_->Image1Click();
    QVERIFY(main_->Form4 != view);
    // The hidden first view is still a child of the window, and Form4 now points to the second.
    QCOMPARE(main_->findChildren<TForm4*>().size(), 2);
  }

  void fullScreenViewBeforeAnyPictureShowsTheBackground() {
    main_->Image1Click();
    QVERIFY(main_->Form4->Shown().isNull());
  }

  void rotationTurnsTheWorkingPictureOnly() {
    const vyrn::Picture start = PlacePicture(1280, 800);
    main_->State.WorkPicture = start;
    // Taken before the first turn, to show at the end that no turn touched the photo view.
    const QImage onView = main_->Image1->Image();
    // One click is a quarter turn counterclockwise: pixel (x, y) goes to (y, 1279 - x), and the
    // sides swap.
    main_->Button4->click();
    const vyrn::Picture& turned = main_->State.WorkPicture;
    QCOMPARE(turned.Width(), 800);
    QCOMPARE(turned.Height(), 1280);
    // The top-right pixel comes to the top left, the bottom-left one to the bottom right.
    QVERIFY(std::equal(turned.Row(0), turned.Row(0) + 3, start.Row(0) + 3 * 1279));
    QVERIFY(std::equal(turned.Row(1279) + 3 * 799, turned.Row(1279) + 3 * 800, start.Row(799)));
    // With the click above these make four quarter turns, which must give back the start exactly.
    for (int i = 0; i < 3; ++i) main_->Button4->click();
    QVERIFY(main_->State.WorkPicture == start);
    QCOMPARE(main_->Image1->Image(), onView);
  }

  void modeShapesSwitchTheMode_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("Shape1") << 1;
    QTest::newRow("Shape2") << 2;
  }
  void modeShapesSwitchTheMode() {
    QFETCH(int, shape);
    vyrn::ShapeWidget* s = shape == 1 ? main_->Shape1 : main_->Shape2;
    main_->show();
    main_->GroupBox2->show();  // hidden in the window; made reachable to click it
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QVERIFY(main_->RadioButton1->isChecked());
    // On either shape the left button picks RadioButton2 and the right one RadioButton1. Left
    // comes first because RadioButton1 starts checked, so both clicks cause a change.
    QTest::mouseClick(s, Qt::LeftButton);
    QVERIFY(main_->RadioButton2->isChecked() && !main_->RadioButton1->isChecked());
    QTest::mouseClick(s, Qt::RightButton);
    QVERIFY(main_->RadioButton1->isChecked() && !main_->RadioButton2->isChecked());
  }

  void gifButtonWithoutAMergeSaysSo() {
    main_->State.PhotoCount = 3;  // a merge ran earlier, but its strips are gone
    main_->BitBtn6->click();
    QCOMPARE(services_->Errors,
             QStringList{"Merge the photos first: the GIF is made from the views of a merge"});
    // The refusal has to come before the save dialog is offered.
    QVERIFY(services_->SaveAsked.isEmpty());
  }

  void mergeWithExportGifWritesTheViews() {
    Import(4);
    main_->CheckBox4->setChecked(true);
    const QString path = QString::fromStdString((dir_ / "my views.gif").string());
    services_->SaveAnswers << path;
    QList<int> steps;
    QList<bool> upEnabled;
    // Connected after Import, so the list holds the merge's steps alone. The bar signals only real
    // changes, so setting the same value twice adds no entry.
    connect(main_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) {
      steps << v;
      upEnabled << main_->BitBtn1->isEnabled();
    });
    main_->BitBtn10->click();
    QVERIFY2(services_->Errors.isEmpty(), qPrintable(services_->Errors.join("; ")));

    QCOMPARE(services_->SaveAsked.size(), 1);
    QCOMPARE(QFileInfo(services_->SaveAsked[0].FileName).fileName(), QString("views.gif"));
    // Four photos give eight frames, and they land under the chosen name, not the offered one.
    QCOMPARE(GifFrames(path.toStdString()), 8);
    // The export's steps follow stage 2's 90: one per frame for 4 photos, BitBtn1 disabled
    // throughout, then the merge's 100 and 0.
    const int from = steps.indexOf(90) + 1;
    QCOMPARE(steps.mid(from), (QList<int>{91, 92, 93, 94, 95, 96, 97, 98, 100, 0}));
    // Covers just the eight export steps, 91 to 98; the button's state at 100 and 0 is left open.
    QCOMPARE(upEnabled.mid(from, 8), QList<bool>(8, false));
    QVERIFY(main_->BitBtn1->isEnabled());
    QVERIFY(main_->State.ViewStrips.empty());
    QCOMPARE(services_->Beeps, 1);
    QCOMPARE(services_->Busy, 0);
  }

  void mergeWithExportGifCancelledStillMerges() {
    Import(2);
    main_->CheckBox4->setChecked(true);
    // No save answer is queued, which acts as a cancelled dialog.
    main_->BitBtn10->click();
    QVERIFY(services_->Errors.isEmpty());
    QCOMPARE(services_->SaveAsked.size(), 1);
    QCOMPARE(main_->State.WorkPicture.Width(), 160);
    QCOMPARE(main_->Image1->Image(), vyrn::ToQImage(main_->State.WorkPicture));
    QCOMPARE(services_->Beeps, 1);
    QVERIFY(main_->State.ViewStrips.empty());
    // An empty answer with the extension added would leave a file of this name in the current
    // folder.
    QVERIFY(!std::filesystem::exists(".gif"));
  }

  void aFailedExportEndsTheMerge() {
    Import(2);
    main_->CheckBox4->setChecked(true);
    // The parent folder does not exist, so the GIF cannot be created.
    services_->SaveAnswers << QString::fromStdString((dir_ / "no such folder" / "v.gif").string());
    main_->BitBtn10->click();
    QCOMPARE(services_->Errors.size(), 1);
    QCOMPARE(services_->Beeps, 0);  // the merge did not reach its end
    // The strips, the button and the cursor must be restored on the failure path as well.
    QVERIFY(main_->State.ViewStrips.empty());
    QVERIFY(main_->BitBtn1->isEnabled());
    QCOMPARE(services_->Busy, 0);
  }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output is included after it.
QTEST_MAIN(ExtrasTest)
#include "ExtrasTest.moc"
