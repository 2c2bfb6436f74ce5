// The test screen through the controls a user reaches: the Test button, the arrows, the
// increment buttons, the keys and shortcuts, closing.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "calibration/TestPattern.h"
#include "calibration/gui/StepArrows.h"
#include "calibration/gui/Unit3.h"
#include "tests/support/FakeServices.h"
#include "tests/support/TestData.h"

using vyrn::test::FakeServices;

class TestScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeServices> services_;
  std::unique_ptr<TForm1> main_;

  // Presses Test with `scale` in the Scale box; the window that opened.
  TForm3* Open(const QString& scale) {
    main_->ComboBox2->setCurrentText(scale);
    TForm3* before = main_->Form3;
    main_->BitBtn9->click();
    [&] { QVERIFY(main_->Form3 != nullptr && main_->Form3 != before); }();
    return main_->Form3;
  }

 private slots:
  void init() {
    services_ = std::make_unique<FakeServices>();
    services_->Screen = QRect(0, 0, 96, 60);
    services_->Work = QRect(0, 0, 640, 400);
    services_->Folder = QString::fromStdString(vyrn::test::ScratchDir("gui_calibration").string());
    main_ = std::make_unique<TForm1>(*services_);
  }
  void cleanup() {
    main_.reset();
    services_.reset();
  }

  void opensFromScaleStepsDrawsAndHandsBack() {
    TForm3* t = Open("8000");
    QVERIFY(t->isVisible());
    QCOMPARE(t->windowTitle(), QString("Test screen"));
    QCOMPARE(t->frameGeometry(), services_->Work);
    QCOMPARE(t->Edit5->text(), QString("8000"));
    QCOMPARE(t->DrawCount(), 0);

    t->UpDown1->UpArrow()->click();
    QCOMPARE(t->Edit5->text(), QLocale().toString(8100));  // "8,100" in en_US, "8.100" in de_DE
    QCOMPARE(t->DrawCount(), 1);
    QCOMPARE(t->LastDraw().P, 8100);
    QCOMPARE(t->LastDraw().AngleValue, main_->State.AngleValue);

    t->close();
    QVERIFY(!t->isVisible());
    QCOMPARE(main_->ComboBox2->currentText(), QString("8100"));
    QVERIFY(services_->Errors.isEmpty());
  }

  void drawIsThePatternAtThePhysicalScreenSize() {
    TForm3* t = Open("8000");
    main_->CheckBox5->setChecked(true);
    t->BitBtn1->click();
    QCOMPARE(services_->Busy, 0);
    QCOMPARE(services_->BusyCalls, 1);
    const QImage& shown = t->Pattern();
    QCOMPARE(shown.width(), services_->Screen.width());
    QCOMPARE(shown.height(), services_->Screen.height());
    const auto& in = t->LastDraw();
    QCOMPARE(in.W, services_->Screen.width());
    QCOMPARE(in.H, services_->Screen.height());
    QVERIFY(in.Flip);
    QVERIFY(!in.HardEdge);
    QImage built = vyrn::ToQImage(vyrn::BuildTestPattern(in.W, in.H, 8000, in.AngleValue, true, false));
    built.setDevicePixelRatio(shown.devicePixelRatio());
    QCOMPARE(shown, built.convertToFormat(shown.format()));

    // What the window puts on the screen: pattern pixel (x, y) on physical pixel (x, y), whatever
    // the desktop's scale.
    const QImage screen = t->grab(QRect(0, 0, 40, 16)).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage pattern = shown.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(screen.size(), QSize(40, 16) * t->devicePixelRatioF());
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (screen.pixel(x, y) != pattern.pixel(x, y)) QFAIL(qPrintable(QString("differs at %1, %2").arg(x).arg(y)));
  }

  void failedDrawShowsTheMessageAndPaintsNothing() {
    TForm3* t = Open("8000");
    main_->State.AngleValue = 0;  // ViewStep 0
    t->BitBtn1->click();
    QCOMPARE(services_->Errors, QStringList{"Floating point division by zero"});
    QVERIFY(t->Pattern().isNull());
    QCOMPARE(t->DrawCount(), 0);
    QCOMPARE(services_->Busy, 0);
  }

  void scaleTextAtOpening_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("p");
    QTest::addColumn<QString>("edit5");
    QTest::addColumn<QString>("error");
    QTest::newRow("in range") << "13308" << 13308 << "13308" << "";
    QTest::newRow("limits") << "500" << 500 << "500" << "";
    // Outside the range P comes to the nearest limit, while the box shows the text unchanged.
    QTest::newRow("below") << "-40000" << 500 << "-40000" << "";
    QTest::newRow("above") << "40000" << 32766 << "40000" << "";
    QTest::newRow("far above") << "2147483647" << 32766 << "2147483647" << "";
    const QString start = QLocale().toString(12000);
    QTest::newRow("empty") << "" << 12000 << start << "'' is not a valid integer value";
    QTest::newRow("decimal") << "8000.5" << 12000 << start << "'8000.5' is not a valid integer value";
    QTest::newRow("beyond 32 bits") << "4294967296" << 12000 << start << "'4294967296' is not a valid integer value";
  }
  void scaleTextAtOpening() {
    QFETCH(QString, scale);
    QFETCH(int, p);
    QFETCH(QString, edit5);
    QFETCH(QString, error);
    TForm3* t = Open(scale);
    QVERIFY(t->isVisible());
    QCOMPARE(t->UpDown1->Position(), p);
    QCOMPARE(t->Edit5->text(), edit5);
    QCOMPARE(services_->Errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(t->DrawCount(), 0);
  }

  void stepsStopAtTheLimitsAndDrawOnlyOnChange_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("draws");
    QTest::newRow("at the top") << "32766" << +1 << 32766 << 0;
    QTest::newRow("at the bottom") << "500" << -1 << 500 << 0;
    QTest::newRow("to the top") << "32700" << +1 << 32766 << 1;
    QTest::newRow("to the bottom") << "550" << -1 << 500 << 1;
    QTest::newRow("down") << "8000" << -1 << 7900 << 1;
    // Opened above the range: the first step shows the limit P came to, and draws nothing.
    QTest::newRow("opened above") << "40000" << +1 << 32766 << 0;
  }
  void stepsStopAtTheLimitsAndDrawOnlyOnChange() {
    QFETCH(QString, scale);
    QFETCH(int, direction);
    QFETCH(int, p);
    QFETCH(int, draws);
    TForm3* t = Open(scale);
    (direction > 0 ? t->UpDown1->UpArrow() : t->UpDown1->DownArrow())->click();
    QCOMPARE(t->UpDown1->Position(), p);
    QCOMPARE(t->Edit5->text(), QLocale().toString(p));
    QCOMPARE(t->DrawCount(), draws);
  }

  void arrowKeysInTheValueBoxStep() {
    TForm3* t = Open("8000");
    QTest::keyClick(t->Edit5, Qt::Key_Up);
    QTest::keyClick(t->Edit5, Qt::Key_Up);
    QTest::keyClick(t->Edit5, Qt::Key_Down);
    QCOMPARE(t->UpDown1->Position(), 8100);
    QCOMPARE(t->DrawCount(), 3);
  }

  // Each string is a sequence of actions: + and - the buttons, F4 and F5 the shortcuts (written
  // u and d), = and _ the keys "=" and "-" typed in the value box.
  void increment_data() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("+ from 100") << "++++" << QStringList{"200", "400", "800", "800"};
    QTest::newRow("- from 100") << "--------" << QStringList{"50", "25", "12", "6", "3", "2", "1", "1"};
    QTest::newRow("F4, F5") << "uuuudd" << QStringList{"200", "400", "800", "800", "400", "200"};
    QTest::newRow("= past 800") << "+++=" << QStringList{"200", "400", "800", "1600"};
    // "=" has no limit of its own: 24 doublings from 100 reach 1677721600, and the 25th would
    // not fit 32 bits, so the increment stays.
    QStringList doubled;
    for (std::int64_t v = 200; doubled.size() < 26; v = std::min<std::int64_t>(v * 2, 1677721600))
      doubled << QString::number(v);
    QTest::newRow("= up to the 32-bit range") << QString(26, '=') << doubled;
    QTest::newRow("typed -") << "__" << QStringList{"50", "25"};
  }
  void increment() {
    QFETCH(QString, actions);
    QFETCH(QStringList, shown);
    TForm3* t = Open("8000");
    t->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t));
    t->Edit5->setFocus();
    QStringList seen;
    for (QChar a : actions) {
      if (a == '+') t->BitBtn2->click();
      if (a == '-') t->BitBtn3->click();
      if (a == 'u') QTest::keyClick(t->Edit5, Qt::Key_F4);
      if (a == 'd') QTest::keyClick(t->Edit5, Qt::Key_F5);
      if (a == '=') QTest::keyClick(t->Edit5, '=');
      if (a == '_') QTest::keyClick(t->Edit5, '-');
      seen << t->Edit1->text();
    }
    QCOMPARE(seen, shown);
    // The increment applies to the next step and does not move P by itself.
    QCOMPARE(t->UpDown1->Position(), 8000);
    t->UpDown1->UpArrow()->click();
    QCOMPARE(t->UpDown1->Position(), std::min(8000 + shown.last().toInt(), 32766));
  }

  void typingAnywhereShowsTheIncrementAndEdit1IsNeverRead() {
    TForm3* t = Open("8000");
    t->BitBtn3->click();  // 50
    t->Edit1->setText("7");
    QTest::keyClick(t->BitBtn2, 'a');
    QCOMPARE(t->Edit1->text(), QString("50"));
    t->Edit1->setText("");
    QTest::keyClicks(t->Edit1, "999");
    QCOMPARE(t->UpDown1->Increment(), 50);
    t->UpDown1->UpArrow()->click();
    QCOMPARE(t->UpDown1->Position(), 8050);
  }

  void shortcutsDrawAndFlip() {
    TForm3* t = Open("8000");
    t->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t));
    const bool flip = main_->CheckBox5->isChecked();
    QTest::keyClick(t->Edit1, Qt::Key_F10);
    QCOMPARE(main_->CheckBox5->isChecked(), !flip);
    QVERIFY(t->LastDraw().Flip != flip);
    QTest::keyClick(t->BitBtn2, Qt::Key_F10);
    QCOMPARE(main_->CheckBox5->isChecked(), flip);
    QCOMPARE(t->DrawCount(), 2);
    QTest::keyClick(t->Edit5, Qt::Key_F9);
    QCOMPARE(t->DrawCount(), 3);
    // Enter draws through the default button when no other button has the focus.
    QTest::keyClick(t->Edit1, Qt::Key_Return);
    QCOMPARE(t->DrawCount(), 4);
    // The hidden Trunc box is the hard-edge option, and its click draws.
    t->CheckBox1->click();
    QCOMPARE(t->DrawCount(), 5);
    QVERIFY(t->LastDraw().HardEdge);
  }

  void clickOnTheSurfaceClosesAndHandsBack() {
    TForm3* t = Open("9000");
    t->UpDown1->DownArrow()->click();
    QTest::mouseClick(t->Label2, Qt::LeftButton);
    QVERIFY(t->isVisible());
    QTest::mouseClick(t->Edit5, Qt::LeftButton);
    QVERIFY(t->isVisible());
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(500, 350));
    QVERIFY(!t->isVisible());
    QCOMPARE(main_->ComboBox2->currentText(), QString("8900"));
  }

  // The step box shows every digit of the increment however long it grows, and typing there
  // changes nothing: it is read-only.
  void stepBoxShowsTheWholeIncrement_data() {
    QTest::addColumn<int>("doublings");  // with the "=" key, from 100
    QTest::addColumn<QString>("shown");
    QTest::newRow("four digits") << 4 << "1600";
    QTest::newRow("five digits") << 9 << "51200";
    QTest::newRow("seven digits") << 14 << "1638400";
    QTest::newRow("ten digits, at the limit") << 25 << "1677721600";
  }
  void stepBoxShowsTheWholeIncrement() {
    QFETCH(int, doublings);
    QFETCH(QString, shown);
    TForm3* t = Open("8000");
    t->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t));
    for (int i = 0; i < doublings; ++i) QTest::keyClick(t->BitBtn2, '=');
    QCOMPARE(t->Edit1->text(), shown);
    QLineEdit* box = t->Edit1;
    const QMargins margins = box->textMargins();
    const int room = box->contentsRect().width() - margins.left() - margins.right() - 4;
    QVERIFY2(QFontMetrics(box->font()).horizontalAdvance(shown) <= room,
             qPrintable(QString("%1 px of text in %2 px").arg(QFontMetrics(box->font()).horizontalAdvance(shown)).arg(room)));
    QVERIFY(box->isReadOnly());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), shown);
    QCOMPARE(QString::number(t->UpDown1->Increment()), shown);
  }

  // Closing hands P back only when it was stepped on the test screen: a value typed into the
  // Scale box, in range or not, stays as typed.
  void closingHandsPBackOnlyOnceStepped_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("steps");  // u: the upper arrow, d: the lower one
    QTest::addColumn<QString>("after");
    QTest::newRow("out of range, not stepped") << "40000" << "" << "40000";
    QTest::newRow("out of range, stepped down") << "40000" << "d" << "32666";
    QTest::newRow("in range, not stepped") << "08000" << "" << "08000";
    QTest::newRow("stepped there and back") << "8000" << "ud" << "8000";
    QTest::newRow("not a number") << "8k" << "" << "8k";
  }
  void closingHandsPBackOnlyOnceStepped() {
    QFETCH(QString, scale);
    QFETCH(QString, steps);
    QFETCH(QString, after);
    main_->ComboBox2->setCurrentText(scale);
    main_->BitBtn9->click();
    TForm3* t = main_->Form3;
    for (QChar step : steps) QTest::mouseClick(step == 'u' ? t->UpDown1->UpArrow() : t->UpDown1->DownArrow(), Qt::LeftButton);
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(500, 350));
    QVERIFY(!t->isVisible());
    QCOMPARE(main_->ComboBox2->currentText(), after);
  }

  void twoWindowsKeepTheirOwnValue() {
    TForm3* first = Open("8000");
    TForm3* second = Open("8000");
    first->UpDown1->UpArrow()->click();
    second->UpDown1->DownArrow()->click();
    second->UpDown1->DownArrow()->click();
    QCOMPARE(first->LastDraw().P, 8100);
    QCOMPARE(second->LastDraw().P, 7800);
    second->close();
    QCOMPARE(main_->ComboBox2->currentText(), QString("7800"));
    first->close();
    QCOMPARE(main_->ComboBox2->currentText(), QString("8100"));
    // Both stay owned by the main window until it goes; Form3 is the last one opened.
    QCOMPARE(main_->Form3, second);
    QCOMPARE(first->parent(), main_.get());
    QCOMPARE(second->parent(), main_.get());
    // A new window starts from the value the last one handed back.
    QCOMPARE(Open(main_->ComboBox2->currentText())->UpDown1->Position(), 8100);
  }
};

QTEST_MAIN(TestScreenTest)
#include "TestScreenTest.moc"
