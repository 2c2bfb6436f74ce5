// Text that does not convert, in every box that a handler reads, through every handler that reads
// it: the exact message in the error box, once, and exactly the state that the steps before the
// failing conversion leave. Handlers are reached the way a user reaches them (a click, a key
// release, a change of the box's text).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/Controls.h"
#include "calibration/gui/StepArrows.h"
#include "calibration/gui/Unit3.h"
#include "tests/app/AppTest.h"

namespace {

// Fields of AppState that a handler may have written before its failing step. Before each case
// they hold marks that no control gives, so "kept" and "taken from the controls" are told apart.
enum Updated { kNone = 0, kWidth = 1, kHeight = 2, kCount = 4, kAngle = 8 };
constexpr std::int32_t kMarkWidth = 111, kMarkHeight = 222, kMarkCount = 99;
constexpr std::int64_t kMarkAngle = 12345;

// The valid texts of the other boxes, and what the handlers take from them.
const QString kWidthText = "1024", kHeightText = "768", kScaleText = "8000", kAngleText = "4.5";
constexpr std::int32_t kWidthValue = 1024, kHeightValue = 768, kPhotos = 2;
constexpr std::int64_t kAngleValue = 15000;

void SetBoxText(TForm1& f, const QString& control, const QString& text) {
  if (control == "Edit3") f.Edit3->setText(text);
  else if (control == "Edit4") f.Edit4->setText(text);
  else if (control == "ComboBox2") f.ComboBox2->setEditText(text);
  else if (control == "ComboBox3") f.ComboBox3->setEditText(text);
  else QFAIL(qPrintable("no such box " + control));
}

}  // namespace

class BadTextTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void badText_data();
  void badText();
};

void BadTextTest::badText_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("handler");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("updated");

  const QString notInteger = "'%1' is not a valid integer value", notFloat = "'%1' is not a valid floating point value\nChoose the slant angle of the lens sheet from the Angle "
                     "list, or type it in degrees, such as 4.5";
  const struct {
    const char* control;
    const char* text;
    const char* handler;
    QString message;
    int updated;
  } rows[] = {
      {"Edit3", "abc", "Button2Click", notInteger, kNone},
      {"Edit3", "abc", "ComboBox1Change", notInteger, kNone},
      {"Edit3", "abc", "Edit3KeyUp", notInteger, kNone},
      {"Edit4", "x", "Button2Click", notInteger, kWidth},
      {"Edit4", "x", "ComboBox1Change", notInteger, kWidth},
      {"ComboBox2", "12.5", "Button2Click", notInteger, kWidth | kHeight | kCount | kAngle},
      {"ComboBox2", "", "Button2Click", notInteger, kWidth | kHeight | kCount | kAngle},
      {"ComboBox2", "12.5", "BitBtn9Click", notInteger, kNone},
      {"ComboBox2", "", "BitBtn9Click", notInteger, kNone},
      {"ComboBox3", "", "ComboBox3Change", notFloat, kNone},
      {"ComboBox3", "4,5", "ComboBox3Change", notFloat, kNone},
      {"ComboBox3", "", "Button2Click", notFloat, kWidth | kHeight | kCount},
      {"ComboBox3", "4,5", "Button2Click", notFloat, kWidth | kHeight | kCount},
  };
  for (const auto& r : rows)
    QTest::addRow("%s '%s' in %s", r.control, r.text, r.handler)
        << r.control << r.text << r.handler << r.message.arg(r.text) << r.updated;
}

void BadTextTest::badText() {
  QFETCH(QString, control);
  QFETCH(QString, text);
  QFETCH(QString, handler);
  QFETCH(QString, message);
  QFETCH(int, updated);

  vyrn::test::Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("bad-text");
  w.Import({vyrn::test::WriteBmp(dir / "a.bmp", 64, 48, 1), vyrn::test::WriteBmp(dir / "b.bmp", 64, 48, 2)});
  QCOMPARE(f.ListBox1->count(), kPhotos);
  QVERIFY(f.State.PhotoAspect != 0);  // the width rule is live

  // No preset selected: the size boxes keep the texts given here.
  f.ComboBox1->setEditText("no preset");
  f.Edit3->setText(kWidthText);
  f.Edit4->setText(kHeightText);
  f.ComboBox2->setEditText(kScaleText);
  f.ComboBox3->setEditText(kAngleText);
  // ComboBox3Change runs on the change of the box itself; every other case prepares the box first.
  const bool changeIsTheTrigger = handler == "ComboBox3Change";
  if (!changeIsTheTrigger) SetBoxText(f, control, text);

  f.State.OutputWidth = kMarkWidth;
  f.State.OutputHeight = kMarkHeight;
  f.State.PhotoCount = kMarkCount;
  f.State.AngleValue = kMarkAngle;
  f.State.StopFlag = 0;
  const vyrn::Picture work = f.State.WorkPicture;
  const QImage shown = f.Image1->Image();
  const QRect frame = f.Shape4->geometry();
  const QString edit4 = f.Edit4->text();
  TForm3* const testScreenBefore = f.Form3;
  w.services.Errors.clear();

  if (handler == "Button2Click") f.BitBtn10->click();
  else if (handler == "ComboBox1Change") f.ComboBox1->setEditText("still no preset");
  else if (handler == "Edit3KeyUp") {
    // The rule answers a key that changed the text: the last character is typed.
    f.Edit3->setText(text.chopped(1));
    f.Edit3->end(false);
    QTest::keyClick(f.Edit3, text.back().toLatin1());
  }
  else if (handler == "BitBtn9Click") f.BitBtn9->click();
  else if (changeIsTheTrigger) SetBoxText(f, control, text);
  else QFAIL(qPrintable("no such handler " + handler));

  QCOMPARE(w.services.Errors, QStringList{message});
  QCOMPARE(f.State.OutputWidth, updated & kWidth ? kWidthValue : kMarkWidth);
  QCOMPARE(f.State.OutputHeight, updated & kHeight ? kHeightValue : kMarkHeight);
  QCOMPARE(f.State.PhotoCount, updated & kCount ? kPhotos : kMarkCount);
  QCOMPARE(f.State.AngleValue, updated & kAngle ? kAngleValue : kMarkAngle);
  // Only the merge stops a running preview.
  QCOMPARE(f.State.StopFlag, std::uint8_t{handler == "Button2Click"});
  QVERIFY(f.State.WorkPicture == work);
  QCOMPARE(f.Image1->Image(), shown);
  QCOMPARE(f.Shape4->geometry(), frame);
  QVERIFY(f.State.ViewStrips.empty());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(f.ProgressBar1->value(), 0);

  if (handler == "Edit3KeyUp") {
    QCOMPARE(f.Edit4->text(), edit4);
    // The message comes back at every key that changes the text while it stays wrong; a key
    // that changes nothing brings none.
    QTest::keyClick(f.Edit3, Qt::Key_Home);
    QCOMPARE(w.services.Errors, QStringList{message});
    QTest::keyClick(f.Edit3, 'x');
    QCOMPARE(w.services.Errors, QStringList({message, QString("'x%1' is not a valid integer value").arg(text)}));
  }
  if (handler == "BitBtn9Click") {
    // The window was already shown when the conversion failed: it stays open at 12000.
    QVERIFY(f.Form3 != nullptr && f.Form3 != testScreenBefore);
    QVERIFY(f.Form3->isVisible());
    QCOMPARE(f.Form3->UpDown1->Position(), 12000);
    QCOMPARE(f.Form3->Edit5->text(), QString("12,000"));
    QCOMPARE(f.ComboBox2->currentText(), text);
  }
}

QTEST_MAIN(BadTextTest)
#include "BadTextTest.moc"
