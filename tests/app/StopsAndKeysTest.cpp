// More places where a user got stuck or was not told what to do: list commands in the middle of a
// preview, Alt+P, messages without a way out, a click on the frame that moved it, the full-screen
// view that only a click closed, Delete with a modifier, and list entries cut before their name.
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "app/Controls.h"
#include "output/gui/Unit4.h"
#include "photos/gui/PhotoEntryDelegate.h"
#include "tests/app/AppTest.h"
#include "tests/support/PictureEncoders.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

// The pictures are 32, 36, 40, ... pixels wide with a different pattern number each, so no two are
// the same. Up to ten names, v0 to v9, also sort in the order they are made.
QStringList Photos(const fs::path& dir, int n) {
  QStringList paths;
  for (int i = 0; i < n; ++i)
    paths << vyrn::test::WriteBmp(dir / QString("v%1.bmp").arg(i).toStdString(), 32 + 4 * i, 24, i + 1);
  return paths;
}

}  // namespace

// The tests act through simulated clicks and keys on the real controls and then read the form's
// state, its list and the errors collected by the fake services. Those that rely on keyboard focus
// activate the window first.
class StopsAndKeysTest : public QObject {
  Q_OBJECT
 private slots:
  void listCommandsAndAltPStopThePreview_data();
  void listCommandsAndAltPStopThePreview();
  void messagesSayWhatToDo_data();
  void messagesSayWhatToDo();
  void aClickOnTheFrameWithJitterStaysAClick_data();
  void aClickOnTheFrameWithJitterStaysAClick();
  void escapeClosesTheFullScreenView();
  void deleteWithAModifierRemovesNothing_data();
  void deleteWithAModifierRemovesNothing();
  void longEntriesKeepTheirNameAndView();
};

void StopsAndKeysTest::listCommandsAndAltPStopThePreview_data() {
  QTest::addColumn<QString>("action");
  for (const char* action : {"Cl", "Rv", "Delete", "Alt+P", "the button"}) QTest::newRow(action) << action;
}

// The preview pumps events while it waits between photos, so the action can be carried out from
// within it, on the second tick of the form's own timer. Counting the ticks shows whether the
// preview went on afterwards.
void StopsAndKeysTest::listCommandsAndAltPStopThePreview() {
  QFETCH(QString, action);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("stops-preview");
  w.Import(Photos(dir, 4));
  int frames = 0;
  std::function<void()> onSecondFrame = [&] {
    if (action == "Cl") QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
    if (action == "Rv") QTest::mouseClick(f.BitBtn5, Qt::LeftButton);
    if (action == "the button") QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
    if (action == "Alt+P") QTest::keyClick(f.ListBox1, Qt::Key_P, Qt::AltModifier);
    if (action == "Delete") {
      {
        // Selecting a row would normally set off whatever is connected to the list's signals.
        // Blocking them leaves the Delete key as the sole cause of what follows.
        const QSignalBlocker quiet(f.ListBox1);
        f.ListBox1->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
      }
      f.ListBox1->setFocus();
      QTest::keyClick(f.ListBox1, Qt::Key_Delete);
    }
  };
  // This slot captures onSecondFrame by reference, so the second half of the test can swap the
  // action without connecting again. The limit of 40 ends a preview that ignored the action, so
  // the test fails on the frame count and does not hang.
  connect(f.Timer1, &QTimer::timeout, &f, [&] {
    ++frames;
    if (frames == 2) onSecondFrame();
    if (frames >= 40) f.State.StopFlag = 1;  // a preview nothing stopped
  });

  QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
  // The click may return while the preview is still winding down, so the counter is polled until
  // no preview is left.
  QTRY_COMPARE(f.PreviewRunning, 0);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(frames, 2);  // the frame under way ends its wait; no further photo comes
  QCOMPARE(f.BitBtn7->text(), QString("&PreView"));

  // Alt+P starts the next preview, and stops it.
  if (!f.BitBtn7->isEnabled() || f.ListBox1->count() == 0) return;
  // Reached when photos remain and the preview button is enabled. After "Cl" emptied the list
  // there is nothing to preview, and the test has already returned.
  frames = 0;
  onSecondFrame = [&] { QTest::keyClick(f.ListBox1, Qt::Key_P, Qt::AltModifier); };
  QTest::keyClick(f.ListBox1, Qt::Key_P, Qt::AltModifier);
  // Waits for a first frame, because PreviewRunning is also 0 before the preview has begun and the
  // next check could then pass too early.
  QTRY_VERIFY(frames >= 1);
  QTRY_COMPARE(f.PreviewRunning, 0);
  QCOMPARE(frames, 2);
  QCOMPARE(f.BitBtn7->text(), QString("&PreView"));
}

// The expected text is the plain error followed, on a new line, by what the user can do about it.
// The Angle messages quote what the box held, so an emptied box shows as ''.
void StopsAndKeysTest::messagesSayWhatToDo_data() {
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("message");
  const QString angle = "\nChoose the slant angle of the lens sheet from the Angle list, or type it in degrees, such as 4.5";
  QTest::newRow("merge after Cl") << "clear" << "Floating point division by zero\nImport photos first (Ad)";
  QTest::newRow("merge after Cl, Scale 0") << "clear, scale 0" << "Invalid floating point operation\nImport photos first (Ad)";
  QTest::newRow("Angle emptied") << "angle" << "'' is not a valid floating point value" + angle;
  QTest::newRow("Angle with a comma") << "angle 4,5" << "'4,5' is not a valid floating point value" + angle;
}

void StopsAndKeysTest::messagesSayWhatToDo() {
  QFETCH(QString, steps);
  QFETCH(QString, message);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("stops-messages");
  w.Import(Photos(dir, 2));
  if (steps.startsWith("clear")) {
    if (steps.endsWith("scale 0")) {
      f.ComboBox2->lineEdit()->setFocus();
      QTest::keyClick(f.ComboBox2->lineEdit(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(f.ComboBox2->lineEdit(), "0");
    }
    QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
    QTest::mouseClick(f.BitBtn10, Qt::LeftButton);
  } else {
    f.ComboBox3->lineEdit()->setFocus();
    QTest::keyClick(f.ComboBox3->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.ComboBox3->lineEdit(), Qt::Key_Backspace);
    if (steps == "angle 4,5") {
      // Emptying the box has already reported a message, as the "Angle emptied" row expects. It is
      // dropped here so that just the messages from typing remain.
      w.services.Errors.clear();
      QTest::keyClicks(f.ComboBox3->lineEdit(), "4,5");
      // The box may report after each key, so "4," can fail before "4,5" does. The last message is
      // the one about the whole text.
      w.services.Errors = w.services.Errors.mid(w.services.Errors.size() - 1);
    }
  }
  QCOMPARE(w.services.Errors, QStringList{message});
}

void StopsAndKeysTest::aClickOnTheFrameWithJitterStaysAClick_data() {
  QTest::addColumn<QPoint>("move");
  QTest::addColumn<bool>("drags");
  // The distance comes from the platform, so the rows are worked out from it. It is measured as
  // the sum of both axes: with d = 10, a move of (5, 5) adds up to 10 and drags, while (9, 0)
  // remains a click. Writing d - d / 2 keeps the sum exact for an odd d.
  const int d = QApplication::startDragDistance();
  QTest::newRow("1 px across") << QPoint(1, 0) << false;
  QTest::newRow("1 px down") << QPoint(0, 1) << false;
  QTest::newRow("just short of the drag distance") << QPoint(d - 1, 0) << false;
  QTest::newRow("the drag distance") << QPoint(d / 2, d - d / 2) << true;
  QTest::newRow("a drag") << QPoint(-30, 12) << true;
}

void StopsAndKeysTest::aClickOnTheFrameWithJitterStaysAClick() {
  QFETCH(QPoint, move);
  QFETCH(bool, drags);
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("stops-jitter");
  w.Import(Photos(dir, 2));
  // The merge comes first, so that a plain click on the frame then opens the full-screen view.
  QTest::mouseClick(f.BitBtn10, Qt::LeftButton);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  const QPoint start = f.Shape4->pos();
  const QPoint at = f.Shape4->rect().center();

  QTest::mousePress(f.Shape4, Qt::LeftButton, {}, at);
  // The hand comes back nearly where it was pressed, after the move.
  QTest::mouseMove(f.Shape4, at + move);
  QTest::mouseRelease(f.Shape4, Qt::LeftButton, {}, at + move);

  QCOMPARE(f.Shape4->pos(), drags ? start + move : start);
  // The two outcomes exclude each other: a drag moves the frame and opens nothing, a click opens
  // Form4 and leaves the frame exactly where it was, without the pixel or two of jitter.
  QCOMPARE(f.Form4 != nullptr, !drags);
  QCOMPARE(f.State.DragActive, std::uint8_t{0});
}

void StopsAndKeysTest::escapeClosesTheFullScreenView() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("stops-escape");
  w.Import(Photos(dir, 2));
  QTest::mouseClick(f.BitBtn10, Qt::LeftButton);
  QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(f.Image1->width() / 2, 3));
  TForm4* view = f.Form4;
  QVERIFY(view != nullptr && view->isVisible());
  // Other keys, even Space and Return, which press buttons elsewhere, must leave the view open.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_A}) QTest::keyClick(view, key);
  QVERIFY(view->isVisible());
  QTest::keyClick(view, Qt::Key_Escape);
  QVERIFY(!view->isVisible());
  // Closing also lets go of the picture shown and does not merely hide the view.
  QVERIFY(view->Shown().isNull());
}

void StopsAndKeysTest::deleteWithAModifierRemovesNothing_data() {
  QTest::addColumn<int>("modifiers");
  QTest::newRow("Shift+Delete") << int(Qt::ShiftModifier);
  QTest::newRow("Ctrl+Delete") << int(Qt::ControlModifier);
  QTest::newRow("Ctrl+Shift+Delete") << int(Qt::ControlModifier | Qt::ShiftModifier);
  QTest::newRow("Alt+Delete") << int(Qt::AltModifier);
}

void StopsAndKeysTest::deleteWithAModifierRemovesNothing() {
  QFETCH(int, modifiers);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("stops-delete");
  const QStringList photos = Photos(dir, 3);
  w.Import(photos);
  // Sent to the viewport, which is the widget that receives the mouse in a Qt item view. The click
  // selects the first entry, so there is something that Delete could remove.
  QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, f.ListBox1->visualItemRect(f.ListBox1->item(0)).center());
  QTest::keyClick(f.ListBox1, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
  QCOMPARE(w.Entries(), photos);
  QCOMPARE(f.Label4->text(), QString("3"));
  // Delete alone does remove it.
  QTest::keyClick(f.ListBox1, Qt::Key_Delete);
  // Proves that the entry was selected and the list was receiving keys, so it was the modifier
  // that kept the first key press from removing anything.
  QCOMPARE(w.Entries(), photos.mid(1));
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
}

// Eight views of a quilt deep in the folders: every entry shows its file and its view, and the
// tooltip the whole entry.
void StopsAndKeysTest::longEntriesKeepTheirNameAndView() {
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const fs::path dir = vyrn::test::ScratchDir("stops-elide") / "holiday photos 2026" / "the lake at dusk" / "renders";
  fs::create_directories(dir);
  // A 64 x 18 picture cut into 4 x 2 views gives eight views of 16 x 9, hence the eight entries
  // expected below.
  vyrn::test::WriteFileBytes(dir / "scene_qs4x2a1.78.png", vyrn::test::EncodePng(vyrn::test::PatternPicture(64, 18, 3)));
  w.Import({QString::fromStdString((dir / "scene_qs4x2a1.78.png").string())});
  QCOMPARE(f.ListBox1->count(), 8);
  auto* delegate = qobject_cast<vyrn::PhotoEntryDelegate*>(f.ListBox1->itemDelegate());
  QVERIFY(delegate != nullptr);
  const QFontMetrics metrics(f.ListBox1->font());
  QStringList shown;
  for (int i = 0; i < f.ListBox1->count(); ++i) {
    const QString entry = f.ListBox1->item(i)->text();
    const QString name = entry.mid(entry.lastIndexOf('/'));  // "/scene_qs4x2a1.78.png, view k of 4x2"
    const QModelIndex index = f.ListBox1->model()->index(i, 0);
    const QString text = delegate->ShownText(f.ListBox1, index);
    QVERIFY2(text.endsWith(name), qPrintable(text));
    // Measured with the list's own font against the width of the row, so the text fits without
    // being cut a second time when it is drawn.
    QVERIFY2(metrics.horizontalAdvance(text) <= f.ListBox1->visualRect(index).width(), qPrintable(text));
    shown << text;

    const QPoint at = f.ListBox1->visualRect(index).center();
    // The tooltip event is sent by hand, which spares the test the hover delay and does not depend
    // on where the real pointer is.
    QHelpEvent help(QEvent::ToolTip, at, f.ListBox1->viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.ListBox1->viewport(), &help);
    QCOMPARE(QToolTip::text(), entry);
  }
  // A set drops duplicates, so eight are left only if no two shortened entries look alike. That
  // would fail if the view number were cut away.
  QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 8);
  QToolTip::hideText();
}

QTEST_MAIN(StopsAndKeysTest)
#include "StopsAndKeysTest.moc"
