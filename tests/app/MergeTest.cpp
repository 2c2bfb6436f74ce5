// The merge command and saving through the real handlers: the end-to-end road from import to the
// saved file, the progress bar, the failures with the state they leave, the mode dispatch.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>

#include "app/Controls.h"
#include "interlace/Interlace.h"
#include "tests/app/AppTest.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

// The number i + 1 is also passed as the pattern argument, so the pictures are meant to differ
// from view to view. The import sorts entries as text, so the returned order matches the list only
// up to nine photos: view10.bmp would sort ahead of view2.bmp.
QStringList MakePhotos(const fs::path& dir, int count, int w = 1600, int h = 1200) {
  QStringList paths;
  for (int i = 0; i < count; ++i)
    paths << vyrn::test::WriteBmp(dir / ("view" + std::to_string(i + 1) + ".bmp"), w, h, i + 1);
  return paths;
}

// A spy records one argument list per signal, and valueChanged carries the new position as its
// first argument. QProgressBar emits it only when the value really changes, so a repeated position
// leaves no entry here.
QList<int> Positions(const QSignalSpy& spy) {
  QList<int> out;
  for (const QList<QVariant>& args : spy) out << args.at(0).toInt();
  return out;
}

std::vector<std::string> Std(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

// Each slot builds its own Window and scratch folder, so the tests share no state. Dialog answers
// go in through services, and errors, beeps and asked dialogs are read back from it. A failed
// QCOMPARE or QVERIFY returns from the slot at once, which also skips the remaining cases of a
// table.
class MergeTest : public QObject {
  Q_OBJECT
 private slots:
  void ImportMergeSaveMatchesTheEngine();
  void ProgressOfFourPhotos();
  void MergeFailures();
  void SaveDialogAndNames();
  void SaveFailureLeavesThePictureAlone();
  void ModeDispatch();
};

void MergeTest::ImportMergeSaveMatchesTheEngine() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("merge-e2e");
  const QStringList photos = MakePhotos(dir, 3);
  w.Import(photos);
  QCOMPARE(f.Shape4->geometry(), QRect(0, 123, 675, 422));

  // Attached after the import, so that only the merge's own movements are recorded.
  QSignalSpy progress(f.ProgressBar1, &QProgressBar::valueChanged);
  // Cleared first, so the 1 found below must have been set by the merge.
  f.State.StopFlag = 0;
  f.BitBtn10->click();
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  // The first three steps share 50 percent among three photos (16.7, 33.3, 50), the next three
  // share the following 40 (63.3, 76.7, 90), then come 100 and the reset to 0.
  QCOMPARE(Positions(progress), QList<int>({17, 33, 50, 63, 77, 90, 100, 0}));
  QCOMPARE(w.services.Beeps, 1);
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QVERIFY(f.State.ViewStrips.empty());
  QCOMPARE(f.State.StopFlag, std::uint8_t{1});
  QCOMPARE(f.State.PhotoCount, 3);
  QCOMPARE(f.State.WorkPicture.Width(), 1280);
  QCOMPARE(f.State.WorkPicture.Height(), 800);
  QCOMPARE(f.Image1->Image(), vyrn::ToQImage(f.State.WorkPicture));

  // The same photos through the engine's step-by-step path with the frame's crop rectangle.
  vyrn::InterlaceParams params;
  // The crop has the output's shape: 1280 / 800 = 1.6, so the full width of 1600 takes 1600 / 1.6
  // = 1000 rows, and the 200 left over are split evenly, giving a top of 100. P, A, W and H must
  // equal what the untouched form fields yield, or the pictures below differ.
  params.CropLeft = 0;
  params.CropTop = 100;
  params.CropWidth = 1600;
  params.CropHeight = 1000;
  params.W = 1280;
  params.H = 800;
  params.P = 8000;
  params.A = 16667;
  vyrn::Picture expected;
  std::vector<vyrn::Picture> strips;
  vyrn::Interlace(Std(photos), params, expected, strips, {}, {},
                  vyrn::InterlaceOptions{vyrn::EnginePath::Reference, 1});
  QVERIFY(f.State.WorkPicture == expected);

  const QString saved = QString::fromStdString((dir / "merged.bmp").string());
  w.services.SaveAnswers << saved;
  f.BitBtn8->click();
  QVERIFY(w.services.Errors.isEmpty());
  const std::string bytes = vyrn::test::ReadFileBytes(saved.toStdString());
  // 1280 * 3 = 3840 bytes per row is already a multiple of 4, so no padding is added: 3840 * 800 +
  // 54 = 3072054.
  QCOMPARE(bytes.size(), std::size_t{3072054});
  QVERIFY(bytes == vyrn::EncodeBmp(expected));
}

void MergeTest::ProgressOfFourPhotos() {
  Window w;
  const auto dir = vyrn::test::ScratchDir("merge-four");
  w.Import(MakePhotos(dir, 4, 64, 48));
  QSignalSpy progress(w.form->ProgressBar1, &QProgressBar::valueChanged);
  w.form->Button2->click();  // the hidden button runs the same merge
  QVERIFY(w.services.Errors.isEmpty());
  // The same split with four photos puts halves in the first part: 12.5 is expected as 12 and 37.5
  // as 38, which is rounding to the even neighbour. Plain rounding up would give 13.
  QCOMPARE(Positions(progress), QList<int>({12, 25, 38, 50, 60, 70, 80, 90, 100, 0}));
}

void MergeTest::MergeFailures() {
  struct Case {
    const char* name;
    std::function<void(Window&, const QStringList& photos)> setup;
    QString message;        // %1: the missing photo
    // With three photos, 17 means that one photo was finished before the failure, and 90 that the
    // first two stages were complete.
    int progress;           // position the bar keeps
    bool workPictureSized;  // WorkPicture has left its imported state (W x H or the crop size)
  };
  const Case cases[] = {
      {"width not a number", [](Window& w, const QStringList&) { w.form->Edit3->setText("abc"); },
       "'abc' is not a valid integer value", 0, false},
      {"angle not a number", [](Window& w, const QStringList&) { w.form->ComboBox3->setEditText("4,5"); },
       "'4,5' is not a valid floating point value\nChoose the slant angle of the lens sheet from the Angle list, "
       "or type it in degrees, such as 4.5",
       0, false},
      {"scale not a number", [](Window& w, const QStringList&) { w.form->ComboBox2->setEditText("8k"); },
       "'8k' is not a valid integer value", 0, false},
      {"cleared list", [](Window& w, const QStringList&) { w.form->BitBtn3->click(); },
       "Floating point division by zero\nImport photos first (Ad)", 0, false},
      {"photo gone",
       [](Window&, const QStringList& photos) { fs::remove(photos[1].toStdString()); },
       QString("Cannot open file \"%1\". ") + std::strerror(ENOENT), 17, true},
      // P / N / 1000 * A = 1 / 3 / 1000 * 333 rounds to a ViewStep of 0: stage 3 divides by it.
      {"view step 0",
       [](Window& w, const QStringList&) {
         w.form->ComboBox2->setEditText("1");
         w.form->ComboBox3->setEditText("0.1");
       },
       "Floating point division by zero", 90, true},
  };
  for (const Case& c : cases) {
    Window w;
    TForm1& f = *w.form;
    const auto dir = vyrn::test::ScratchDir("merge-failure");
    const QStringList photos = MakePhotos(dir, 3, 160, 120);
    w.Import(photos);
    c.setup(w, photos);
    w.services.Errors.clear();  // the angle box reports its own text as it changes
    w.services.ErrorDetails.clear();
    // Both copies are taken after the setup, so the comparisons below show only what the merge
    // itself changed.
    const vyrn::Picture before = f.State.WorkPicture;
    const QImage shown = f.Image1->Image();
    f.State.StopFlag = 0;
    f.BitBtn10->click();

    // QString::arg warns when the text has no place marker, so it is called only for the message
    // that has one.
    const QString message = c.message.contains("%1") ? c.message.arg(photos[1]) : c.message;
    // The inner parentheses make a QString first; adding the literal straight to c.name would be a
    // sum of two char pointers, which does not compile.
    QVERIFY2(w.services.Errors == QStringList{message}, qPrintable(c.name + (": " + w.services.Errors.join("; "))));
    // A photo's failure names it below the message; the others concern no file.
    QCOMPARE(w.services.ErrorDetails, QStringList{c.message.contains("%1") ? photos[1] : QString()});
    QVERIFY2(QApplication::overrideCursor() == nullptr, c.name);
    QVERIFY2(f.State.ViewStrips.empty(), c.name);
    QCOMPARE(f.State.StopFlag, std::uint8_t{1});
    QCOMPARE(f.ProgressBar1->value(), c.progress);
    // The view keeps the imported photo even in the cases where WorkPicture has already been
    // changed.
    QCOMPARE(f.Image1->Image(), shown);
    // The picture must be unchanged exactly when the flag is false, hence the comparison of two
    // opposites.
    QVERIFY2((f.State.WorkPicture == before) != c.workPictureSized, c.name);
    QCOMPARE(w.services.Beeps, 0);
    // The width and the angle were already taken from the form when the empty list caused the
    // division by zero.
    if (std::string(c.name) == "cleared list") {
      QCOMPARE(f.State.PhotoCount, 0);
      QCOMPARE(f.State.OutputWidth, 1280);
      QCOMPARE(f.State.AngleValue, std::int64_t{16667});
    }
    if (std::string(c.name) == "view step 0") {
      QCOMPARE(f.State.WorkPicture.Width(), 1280);
      QCOMPARE(f.State.WorkPicture.Height(), 800);
    }
    // Three photos are listed, yet the count is still 0: the width is parsed before the count is
    // stored.
    if (std::string(c.name) == "width not a number") QCOMPARE(f.State.PhotoCount, 0);
  }
}

void MergeTest::SaveDialogAndNames() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("save");
  f.BitBtn8->setEnabled(true);  // as an import leaves it
  f.State.WorkPicture = vyrn::test::PatternPicture(1366, 3, 1);
  const std::string expected = vyrn::EncodeBmp(f.State.WorkPicture);
  // A row holds 1366 * 3 = 4098 bytes, and BMP rounds that up to a multiple of 4, which is 4100.
  QCOMPARE(expected.size(), std::size_t{54 + 4100 * 3});  // 2 padding bytes per row
  const QString base = QString::fromStdString(dir.string());
  vyrn::test::WriteFileBytes(dir / "old.bmp", "an older file");
  struct Case {
    QString answer;  // "" cancels
    QString written;
  };
  const Case cases[] = {
      {base + "/result", base + "/result.bmp"},
      {base + "/result.png", base + "/result.png"},  // still a BMP inside
      {base + "/old.bmp", base + "/old.bmp"},        // replaced without a question
      {"", ""},
  };
  QString offered = "bmp3D.bmp";
  int asked = 0;
  for (const Case& c : cases) {
    // An empty answer list stands for a cancelled dialog.
    w.services.SaveAnswers = c.answer.isEmpty() ? QStringList() : QStringList{c.answer};
    f.BitBtn8->click();
    QCOMPARE(w.services.SaveAsked.size(), ++asked);
    // The dialog first offers the default name and afterwards the file last written, so this value
    // has to follow each successful save.
    QCOMPARE(w.services.SaveAsked.last().FileName, offered);
    QCOMPARE(w.services.SaveAsked.last().Filter, QString("bmp (*.bmp)"));
    QVERIFY(!w.services.SaveAsked.last().ConfirmOverwrite);
    if (!c.written.isEmpty()) {
      QVERIFY(vyrn::test::ReadFileBytes(c.written.toStdString()) == expected);
      offered = c.written;
    }
  }
  QVERIFY(w.services.Errors.isEmpty());
  QStringList files;
  for (const auto& e : fs::directory_iterator(dir)) files << QString::fromStdString(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  files.sort();
  QCOMPARE(files, QStringList({"old.bmp", "result.bmp", "result.png"}));  // the cancel wrote nothing

  // An empty working picture gives an empty file.
  f.State.WorkPicture = vyrn::Picture();
  w.services.SaveAnswers << base + "/empty.bmp";
  f.BitBtn8->click();
  QCOMPARE(fs::file_size(dir / "empty.bmp"), std::uintmax_t{0});
}

void MergeTest::SaveFailureLeavesThePictureAlone() {
  Window w;
  TForm1& f = *w.form;
  // QAbstractButton::click does nothing on a disabled button, and no import has enabled this one.
  f.BitBtn8->setEnabled(true);
  f.State.WorkPicture = vyrn::test::PatternPicture(8, 8, 1);
  const vyrn::Picture before = f.State.WorkPicture;
  w.services.SaveAnswers << "/no/such/folder/out.bmp";
  f.BitBtn8->click();
  QCOMPARE(w.services.Errors.size(), 1);
  QVERIFY2(w.services.Errors[0].contains(std::strerror(ENOENT)), qPrintable(w.services.Errors[0]));
  QCOMPARE(w.services.ErrorDetails, QStringList{"/no/such/folder/out.bmp"});
  QVERIFY(f.State.WorkPicture == before);
  QVERIFY(!fs::exists("/no/such/folder/out.bmp"));
}

void MergeTest::ModeDispatch() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("mode");
  w.Import(MakePhotos(dir, 2, 32, 24));
  // Three-photo mode: the hidden Trunc box only checks the count.
  f.RadioButton2->setChecked(true);
  f.CheckBox3->click();
  QVERIFY(f.CheckBox3->isChecked());
  QCOMPARE(w.services.Errors, QStringList{"Photo count is not 3 !"});
  // Only the label changes while the list still holds two photos, and the check now passes: it
  // goes by the label's text.
  f.Label4->setText("3");
  f.CheckBox3->click();
  // Still the one earlier error, and no beep, so neither click in this mode has merged.
  QCOMPARE(w.services.Errors.size(), 1);
  QCOMPARE(w.services.Beeps, 0);
  // First mode: each click switches the hard-edge option and merges again.
  f.RadioButton1->setChecked(true);
  f.CheckBox3->click();
  // The two clicks above switched the box on and off again, so this third one turns it on.
  QVERIFY(f.CheckBox3->isChecked());
  QCOMPARE(w.services.Beeps, 1);
  const vyrn::Picture hard = f.State.WorkPicture;
  f.CheckBox3->click();
  QVERIFY(!f.CheckBox3->isChecked());
  QCOMPARE(w.services.Beeps, 2);
  // The same photos merged without the option must give a different picture, which shows that the
  // box reaches the engine.
  QVERIFY(!(f.State.WorkPicture == hard));
  QCOMPARE(w.services.Errors.size(), 1);
}

// The macro supplies main with a QApplication and runs the private slots. Because the Q_OBJECT
// class is defined in a .cpp file, the generated .moc has to be included after it.
QTEST_MAIN(MergeTest)
#include "MergeTest.moc"
