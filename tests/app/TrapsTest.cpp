// Places where a user got stuck: an error box that came back at every key, select-all in a list
// with no current entry, buttons deaf to Enter, a click on the merged picture caught by the crop
// frame, full-screen views that kept their pictures, the GIF dialog under the busy cursor, a photo
// that cannot be read and could not be removed, values cut off in their boxes, and controls out of
// reach on a small screen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <malloc.h>

#include "app/Controls.h"
#include "output/gui/Unit4.h"
#include "photos/PictureLoading.h"
#include "tests/app/AppTest.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

QList<int> SelectedRows(const QListWidget* list) {
  QList<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows << i;
  return rows;
}

// Photos of distinct sizes (16 + 4i) x 12, so the one on view tells which entry it is.
QStringList Photos(const fs::path& dir, const QStringList& names) {
  QStringList paths;
  for (int i = 0; i < names.size(); ++i)
    paths << vyrn::test::WriteBmp(dir / names[i].toStdString(), 16 + 4 * i, 12, i + 1);
  return paths;
}

// Bytes the program holds from the allocator (0 where a sanitizer's allocator stands in).
std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::string LoadMessage(const QString& path) {
  try {
    vyrn::Picture p;
    vyrn::LoadPhotoFile(QFile::encodeName(path).toStdString(), p);
  } catch (const vyrn::Error& e) {
    return e.what();
  }
  return "loads";
}

}  // namespace

class TrapsTest : public QObject {
  Q_OBJECT
 private slots:
  void keysThatClosedTheErrorBoxDoNotOpenItAgain_data();
  void keysThatClosedTheErrorBoxDoNotOpenItAgain();
  void selectAllWithNoCurrentEntry_data();
  void selectAllWithNoCurrentEntry();
  void focusedButtonsAnswerEnter_data();
  void focusedButtonsAnswerEnter();
  void clickOnTheFrameOverTheMergedPicture_data();
  void clickOnTheFrameOverTheMergedPicture();
  void fullScreenViewsLetGoOfTheirPictures();
  void gifDialogDuringAMerge_data();
  void gifDialogDuringAMerge();
  void listKeys_data();
  void listKeys();
  void aPhotoThatCannotBeReadBecomesTheCurrentEntry_data();
  void aPhotoThatCannotBeReadBecomesTheCurrentEntry();
  void aFailureOfNoPhotoPointsAtNoEntry_data();
  void aFailureOfNoPhotoPointsAtNoEntry();
  void valuesFitTheirBoxes_data();
  void valuesFitTheirBoxes();
  void everyPanelControlStaysReachable_data();
  void everyPanelControlStaysReachable();
};

void TrapsTest::keysThatClosedTheErrorBoxDoNotOpenItAgain_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  QTest::newRow("Escape") << int(Qt::Key_Escape);
  QTest::newRow("Space") << int(Qt::Key_Space);
}

void TrapsTest::keysThatClosedTheErrorBoxDoNotOpenItAgain() {
  QFETCH(int, key);
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("traps-errorbox");
  w.Import({vyrn::test::WriteBmp(dir / "photo.bmp", 160, 120, 1)});
  f.Edit3->clear();
  QTest::keyClicks(f.Edit3, "1280a");
  QCOMPARE(w.services.Errors, QStringList{"'1280a' is not a valid integer value"});
  // The key went down in the error box, which it closed; it comes up in the width box.
  for (int i = 0; i < 3; ++i) QTest::keyRelease(f.Edit3, Qt::Key(key));
  QCOMPARE(w.services.Errors.size(), 1);
  // Mending the text runs the rule again.
  QTest::keyClick(f.Edit3, Qt::Key_Backspace);
  QCOMPARE(w.services.Errors.size(), 1);
  QCOMPARE(f.Edit4->text(), QString("960"));
}

void TrapsTest::selectAllWithNoCurrentEntry_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<int>("shownWidth");  // the photo on view afterwards: the first entry's
  QTest::newRow("after Rv") << "reverse" << 24;
  QTest::newRow("after Cl and a new import") << "clear" << 16;
  QTest::newRow("focus from a click below the entries") << "click below" << 16;
}

void TrapsTest::selectAllWithNoCurrentEntry() {
  QFETCH(QString, before);
  QFETCH(int, shownWidth);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("traps-selectall");
  const QStringList photos = Photos(dir, {"a.bmp", "b.bmp", "c.bmp"});
  w.Import(photos);
  if (before == "click below") {
    QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, QPoint(20, f.ListBox1->viewport()->height() - 5));
    QCOMPARE(QApplication::focusWidget(), f.ListBox1);
  } else {
    // The list has the focus (and a current entry) when Rv or Cl is pressed with its access key.
    f.ListBox1->setFocus();
    QVERIFY(f.ListBox1->currentRow() >= 0);
  }
  if (before == "reverse") f.BitBtn5->click();
  if (before == "clear") {
    f.BitBtn3->click();
    w.Import(photos);
  }
  QCOMPARE(QApplication::focusWidget(), f.ListBox1);
  QCOMPARE(f.ListBox1->currentRow(), -1);

  QTest::keyClick(f.ListBox1, Qt::Key_A, Qt::ControlModifier);
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(SelectedRows(f.ListBox1), (QList<int>{0, 1, 2}));
  QCOMPARE(f.ListBox1->currentRow(), 0);
  QCOMPARE(f.Image1->Image().width(), shownWidth);
}

void TrapsTest::focusedButtonsAnswerEnter_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  for (const char* button : {"&Ad", "&Cl", "&Rv", "&Merge", "&Save", "&Test"}) {
    QTest::addRow("%s, Enter", button) << button << int(Qt::Key_Return);
    QTest::addRow("%s, keypad Enter", button) << button << int(Qt::Key_Enter);
  }
}

void TrapsTest::focusedButtonsAnswerEnter() {
  QFETCH(QString, button);
  QFETCH(int, key);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  QPushButton* target = nullptr;
  for (QPushButton* b : f.Panel1->findChildren<QPushButton*>())
    if (b->text() == button && b->isVisibleTo(&f)) target = b;
  QVERIFY(target != nullptr);
  target->setEnabled(true);
  QSignalSpy clicks(target, &QPushButton::clicked);
  QSignalSpy hiddenMerge(f.Button2, &QPushButton::clicked);
  f.Button2->setEnabled(true);
  target->setFocus();
  QTest::keyClick(target, Qt::Key(key));
  QCOMPARE(clicks.count(), 1);
  // Space as well, as it always did.
  if (QApplication::focusWidget() == target) {
    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(clicks.count(), 2);
  }
  QCOMPARE(hiddenMerge.count(), 0);
}

void TrapsTest::clickOnTheFrameOverTheMergedPicture_data() {
  QTest::addColumn<bool>("merged");       // a merge has run
  QTest::addColumn<bool>("showOther");    // then a click in the list showed a photo
  QTest::addColumn<int>("button");
  QTest::addColumn<QPoint>("move");       // between press and release
  QTest::addColumn<bool>("opens");
  QTest::newRow("click on the merged picture") << true << false << int(Qt::LeftButton) << QPoint() << true;
  QTest::newRow("drag") << true << false << int(Qt::LeftButton) << QPoint(30, 12) << false;
  QTest::newRow("right click") << true << false << int(Qt::RightButton) << QPoint() << false;
  QTest::newRow("before any merge") << false << false << int(Qt::LeftButton) << QPoint() << false;
  QTest::newRow("a photo on view instead") << true << true << int(Qt::LeftButton) << QPoint() << false;
}

void TrapsTest::clickOnTheFrameOverTheMergedPicture() {
  QFETCH(bool, merged);
  QFETCH(bool, showOther);
  QFETCH(int, button);
  QFETCH(QPoint, move);
  QFETCH(bool, opens);
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("traps-frameclick");
  w.Import(Photos(dir, {"a.bmp", "b.bmp"}));
  if (merged) f.BitBtn10->click();
  if (showOther)
    QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {},
                      f.ListBox1->visualItemRect(f.ListBox1->item(1)).center());
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  const QPoint start = f.Shape4->pos();
  const QPoint at = f.Shape4->rect().center();

  QTest::mousePress(f.Shape4, Qt::MouseButton(button), {}, at);
  if (!move.isNull()) QTest::mouseMove(f.Shape4, at + move);
  QTest::mouseRelease(f.Shape4, Qt::MouseButton(button), {}, at + move);

  QCOMPARE(f.Shape4->pos(), start + move);
  QCOMPARE(f.State.DragActive, std::uint8_t{0});
  QCOMPARE(f.Form4 != nullptr, opens);
  if (opens) {
    QVERIFY(f.Form4->isVisible());
    QCOMPARE(f.Form4->Shown(), vyrn::ToQImage(f.State.WorkPicture));
  }
}

void TrapsTest::fullScreenViewsLetGoOfTheirPictures() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("traps-views");
  w.Import(Photos(dir, {"a.bmp", "b.bmp"}));
  f.BitBtn10->click();  // 1280 x 800, on a 1280 x 770 work area
  QVERIFY(w.services.Errors.isEmpty());
  // Outside the frame, on the picture.
  const QPoint onPicture(f.Image1->width() / 2, 3);
  QVERIFY(!f.Shape4->geometry().contains(onPicture));
  const auto openAndClose = [&] {
    QTest::mouseClick(f.Image1, Qt::LeftButton, {}, onPicture);
    TForm4* view = f.Form4;
    QVERIFY(view != nullptr && view->isVisible());
    QVERIFY(!view->Shown().isNull());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!view->isVisible());
    QVERIFY(view->Shown().isNull());
    QTRY_VERIFY(!view->testAttribute(Qt::WA_WState_Created));  // its window and buffers are gone
    QCOMPARE(view->parent(), &f);                             // the object stays till shutdown
  };
  openAndClose();
  const std::size_t before = HeapInUse();
  for (int i = 0; i < 20; ++i) openAndClose();
  // Each view held about 7 MB (the picture and the window's buffer) until exit.
  const std::size_t after = HeapInUse();
  QVERIFY2(after < before + 8 * 1024 * 1024,
           qPrintable(QString("grew by %1 bytes over 20 views").arg(qint64(after) - qint64(before))));
  QCOMPARE(f.findChildren<TForm4*>().size(), 21);
}

void TrapsTest::gifDialogDuringAMerge_data() {
  QTest::addColumn<bool>("saveFirst");
  QTest::newRow("first export") << false;
  QTest::newRow("after a GIF was saved") << true;
}

void TrapsTest::gifDialogDuringAMerge() {
  QFETCH(bool, saveFirst);
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("traps-gif");
  w.Import(Photos(dir, {"a.bmp", "b.bmp"}));
  f.Edit3->setText("160");
  f.Edit4->setText("100");
  f.CheckBox4->setChecked(true);
  const QString saved = QString::fromStdString((dir / "mine" / "my views.gif").string());
  fs::create_directories(dir / "mine");
  if (saveFirst) {
    w.services.SaveAnswers << saved;
    f.BitBtn10->click();
    QVERIFY2(fs::exists(saved.toStdString()), "the first GIF was written");
  }
  w.services.BusyWhenAsked.clear();
  f.BitBtn10->click();  // cancelled
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  // The dialog comes with the normal cursor, and starts from the last GIF saved.
  QCOMPARE(w.services.BusyWhenAsked, QList<int>{0});
  const QString offered = w.services.SaveAsked.last().FileName;
  if (saveFirst)
    QCOMPARE(offered, saved);
  else
    QCOMPARE(QFileInfo(offered).fileName(), QString("views.gif"));
  QCOMPARE(w.services.Busy, 0);
  QCOMPARE(f.State.WorkPicture.Width(), 160);
}

void TrapsTest::listKeys_data() {
  QTest::addColumn<QList<int>>("selected");
  QTest::addColumn<int>("current");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("alt");
  QTest::addColumn<QStringList>("after");
  QTest::addColumn<QList<int>>("selectedAfter");
  const int del = Qt::Key_Delete, up = Qt::Key_Up, down = Qt::Key_Down;
  QTest::newRow("Delete removes the selected entries")
      << QList<int>{1, 3} << 3 << del << false << QStringList{"a", "c"} << QList<int>{1};
  QTest::newRow("Delete with none selected") << QList<int>{} << 1 << del << false << QStringList{"a", "b", "c", "d"}
                                             << QList<int>{1};
  QTest::newRow("Alt+Up moves the current entry") << QList<int>{} << 1 << up << true << QStringList{"b", "a", "c", "d"}
                                                  << QList<int>{0};
  QTest::newRow("Alt+Down moves the current entry")
      << QList<int>{0, 2} << 2 << down << true << QStringList{"a", "b", "d", "c"} << QList<int>{3};
  QTest::newRow("Alt+Up on the first entry") << QList<int>{} << 0 << up << true << QStringList{"a", "b", "c", "d"}
                                             << QList<int>{0};
  QTest::newRow("Alt+Down on the last entry") << QList<int>{} << 3 << down << true << QStringList{"a", "b", "c", "d"}
                                              << QList<int>{3};
}

void TrapsTest::listKeys() {
  QFETCH(QList<int>, selected);
  QFETCH(int, current);
  QFETCH(int, key);
  QFETCH(bool, alt);
  QFETCH(QStringList, after);
  QFETCH(QList<int>, selectedAfter);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("traps-listkeys");
  const QStringList photos = Photos(dir, {"a", "b", "c", "d"});
  w.Import(photos);
  {
    const QSignalBlocker quiet(f.ListBox1);
    f.ListBox1->setCurrentRow(current, QItemSelectionModel::NoUpdate);
    f.ListBox1->clearSelection();
    for (int row : selected) f.ListBox1->item(row)->setSelected(true);
  }
  f.ListBox1->setFocus();
  QTest::keyClick(f.ListBox1, Qt::Key(key), alt ? Qt::AltModifier : Qt::NoModifier);
  QStringList afterPaths;
  for (const QString& name : after) afterPaths << photos[name.at(0).unicode() - 'a'];
  QCOMPARE(w.Entries(), afterPaths);
  QCOMPARE(SelectedRows(f.ListBox1), selectedAfter);
  QCOMPARE(f.Label4->text(), QString::number(after.size()));
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  // The photo framed is the first entry's (photos of distinct widths tell them apart).
  QCOMPARE(f.State.PhotoWidth, 16 + 4 * int(after.first().at(0).unicode() - 'a'));
}

void TrapsTest::aPhotoThatCannotBeReadBecomesTheCurrentEntry_data() {
  QTest::addColumn<int>("bad");
  QTest::addColumn<bool>("missing");  // no such file, else a damaged one
  QTest::newRow("second photo damaged") << 1 << false;
  QTest::newRow("last photo missing") << 2 << true;
  QTest::newRow("last photo damaged") << 2 << false;
}

void TrapsTest::aPhotoThatCannotBeReadBecomesTheCurrentEntry() {
  QFETCH(int, bad);
  QFETCH(bool, missing);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("traps-badphoto");
  QStringList photos = Photos(dir, {"a.bmp", "b.bmp", "c.bmp"});
  fs::remove(photos[bad].toStdString());
  if (!missing) vyrn::test::WriteFileBytes(photos[bad].toStdString(), "BM not a picture at all");
  const std::string message = LoadMessage(photos[bad]);
  w.Import(photos);
  QVERIFY(w.services.Errors.isEmpty());
  f.BitBtn10->setFocus();

  QTest::keyClick(f.BitBtn10, Qt::Key_Space);  // Merge
  QCOMPARE(w.services.Errors, QStringList{QString::fromStdString(message)});
  QCOMPARE(f.ListBox1->currentRow(), bad);
  QCOMPARE(SelectedRows(f.ListBox1), QList<int>{bad});
  QCOMPARE(QApplication::focusWidget(), f.ListBox1);

  // Delete takes it out, and the merge runs.
  QTest::keyClick(f.ListBox1, Qt::Key_Delete);
  photos.removeAt(bad);
  QCOMPARE(w.Entries(), photos);
  w.services.Errors.clear();
  f.BitBtn10->click();
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  QCOMPARE(f.State.WorkPicture.Width(), 1280);
}

void TrapsTest::aFailureOfNoPhotoPointsAtNoEntry_data() {
  QTest::addColumn<QString>("box");  // the control given `text`
  QTest::addColumn<QString>("text");
  QTest::newRow("matching value refused") << "Scale" << "-8000";
  QTest::newRow("output too large for memory") << "W" << "2000000000";
}

// The merge stops before it loads any photo, while the first one has been damaged since the
// import: the list must not point at a photo that the merge never read.
void TrapsTest::aFailureOfNoPhotoPointsAtNoEntry() {
  QFETCH(QString, box);
  QFETCH(QString, text);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  const auto dir = vyrn::test::ScratchDir("traps-nophoto");
  const QStringList photos = Photos(dir, {"a.bmp", "b.bmp", "c.bmp"});
  w.Import(photos);
  QVERIFY(w.services.Errors.isEmpty());
  vyrn::test::WriteFileBytes(photos[0].toStdString(), "BM not a picture at all");
  if (box == "Scale")
    f.ComboBox2->setCurrentText(text);
  else
    f.Edit3->setText(text);
  f.BitBtn10->setFocus();

  QTest::keyClick(f.BitBtn10, Qt::Key_Space);  // Merge
  QCOMPARE(w.services.Errors.size(), 1);
  QVERIFY2(w.services.Errors[0] != QString::fromStdString(LoadMessage(photos[0])), qPrintable(w.services.Errors[0]));
  QCOMPARE(f.ListBox1->currentRow(), -1);
  QCOMPARE(SelectedRows(f.ListBox1), QList<int>{});
  QCOMPARE(QApplication::focusWidget(), f.BitBtn10);
}

void TrapsTest::valuesFitTheirBoxes_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QStringList>("texts");
  QStringList values;  // any five-digit value the test screen hands back
  for (char d = '0'; d <= '9'; ++d) values << QString(5, QChar(d));
  values << "32766" << "12800" << "10590";
  QTest::newRow("Scale") << "Scale" << values;
  QTest::newRow("Angle") << "Angle" << QStringList{};
  QTest::newRow("preset") << "preset" << QStringList{};
}

void TrapsTest::valuesFitTheirBoxes() {
  QFETCH(QString, box);
  QFETCH(QStringList, texts);
  Window w;
  TForm1& f = *w.form;
  QComboBox* target = box == "Scale" ? f.ComboBox2 : box == "Angle" ? f.ComboBox3 : f.ComboBox1;
  for (int i = 0; i < target->count(); ++i) texts << target->itemText(i);
  const QLineEdit* edit = target->lineEdit();
  // What the line edit leaves for text: its contents less its margins and two pixels a side.
  const QMargins margins = edit->textMargins();
  const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
  const QFontMetrics metrics(edit->font());
  for (const QString& text : texts)
    QVERIFY2(metrics.horizontalAdvance(text) < room,
             qPrintable(QString("\"%1\" takes %2 of %3 pixels in %4")
                            .arg(text)
                            .arg(metrics.horizontalAdvance(text))
                            .arg(room)
                            .arg(QFontInfo(edit->font()).family())));
}

void TrapsTest::everyPanelControlStaysReachable_data() {
  QTest::addColumn<QSize>("window");
  // A maximised window's client area on a 1366 x 768 screen, and smaller ones.
  QTest::newRow("1366 x 768 screen") << QSize(1366, 705);
  QTest::newRow("1280 x 720 screen") << QSize(1280, 657);
  QTest::newRow("1024 x 600 screen") << QSize(1024, 540);
}

void TrapsTest::everyPanelControlStaysReachable() {
  QFETCH(QSize, window);
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.Activate());
  f.resize(window);
  QWidget* viewport = f.PanelArea->viewport();
  QVERIFY(f.PanelArea->geometry().bottom() < f.ProgressBar1->geometry().top());
  // Tab from the first control reaches the Angle box, and the panel scrolls to show it.
  f.Button1->setFocus();
  for (int i = 0; i < 40 && QApplication::focusWidget() != f.ComboBox3->lineEdit() &&
                  QApplication::focusWidget() != f.ComboBox3;
       ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QVERIFY(f.ComboBox3->hasFocus());
  const QRect cursor = f.ComboBox3->lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  QVERIFY2(viewport->rect().contains(QRect(f.ComboBox3->lineEdit()->mapTo(viewport, cursor.topLeft()), cursor.size())),
           "the Angle box's text is in view once it has the focus");
  // With the panel's scroll bar, every visible control can be brought fully into view.
  QScrollBar* scroll = f.PanelArea->verticalScrollBar();
  for (QWidget* control : f.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!control->isVisibleTo(&f)) continue;
    scroll->setValue(control->y());
    const QRect shown(control->mapTo(viewport, QPoint()), control->size());
    QVERIFY2(viewport->rect().contains(shown), qPrintable(control->metaObject()->className() +
                                                          QString(" at %1, %2").arg(control->x()).arg(control->y())));
  }
}

QTEST_MAIN(TrapsTest)
#include "TrapsTest.moc"
