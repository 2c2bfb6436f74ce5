// The photo list through the real handlers: import with its one sort and the load of the first
// photo, clear, reverse, delete, up, down, and a click on an entry.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include <cerrno>
#include <cstring>

#include "app/Controls.h"
#include "photos/PictureLoading.h"
#include "tests/app/AppTest.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

QStringList Prefixed(const QString& dir, const QStringList& names) {
  QStringList out;
  for (const QString& n : names) out << dir + "/" + n;
  return out;
}

QList<int> SelectedRows(const QListWidget* list) {
  QList<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows << i;
  return rows;
}

// Fills the list directly with texts (the commands below never read the files).
void SetList(TForm1& f, const QStringList& entries, const QList<int>& selected, int current) {
  f.ListBox1->clear();
  f.ListBox1->addItems(entries);
  f.ListBox1->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  for (int row : selected) f.ListBox1->item(row)->setSelected(true);
}

}  // namespace

class PhotoListTest : public QObject {
  Q_OBJECT
 private slots:
  void ImportSortsTheWholeListOnce();
  void ImportLoadsTheFirstPhotoAndPlacesTheFrame();
  void ImportDialogRemembersTheLastChoice();
  void ImportFailuresKeepTheLastPhoto();
  void ClearAndReverse();
  void DeleteSelected();
  void UpAndDown();
  void EntryClickShowsThatPhoto();
  void ImportListsEveryViewOfAMultiViewFile();
};

void PhotoListTest::ImportSortsTheWholeListOnce() {
  struct Case {
    const char* name;
    QStringList before;  // entries already listed (after the commands named)
    QStringList chosen;
    QStringList after;
  };
  const Case cases[] = {
      {"letter case ignored", {}, {"b.jpg", "A.jpg", "c.jpg"}, {"A.jpg", "b.jpg", "c.jpg"}},
      {"no numeric order", {}, {"img2.jpg", "img10.jpg", "img1.jpg"}, {"img1.jpg", "img10.jpg", "img2.jpg"}},
      {"earlier entries sorted again", {"c.jpg", "b.jpg"}, {"a.jpg"}, {"a.jpg", "b.jpg", "c.jpg"}},
      {"same file twice", {"b.jpg"}, {"b.jpg", "a.jpg"}, {"a.jpg", "b.jpg", "b.jpg"}},
  };
  for (const Case& c : cases) {
    Window w;
    const QString dir = "/photos";
    w.form->ListBox1->addItems(Prefixed(dir, c.before));
    w.form->ListBox1->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    w.Import(Prefixed(dir, c.chosen));
    QCOMPARE(w.Entries(), Prefixed(dir, c.after));
    // The sort leaves none selected; the first photo, which cannot be read, is then pointed at.
    QVERIFY2(SelectedRows(w.form->ListBox1) == QList<int>{0}, c.name);
    QCOMPARE(w.form->Label4->text(), QString::number(c.after.size()));
    // No such files: the sort and the count are done, then the load fails.
    QCOMPARE(w.services.Errors.size(), 1);
    QVERIFY2(w.services.Errors[0].startsWith("Cannot open file \"/photos/"), qPrintable(w.services.Errors[0]));
  }
}

void PhotoListTest::ImportLoadsTheFirstPhotoAndPlacesTheFrame() {
  struct Case {
    int w, h;
    std::int64_t aspect;
    QRect frame;
  };
  const Case cases[] = {{1600, 1200, 13333, {0, 123, 675, 422}}, {1920, 1080, 17778, {34, 145, 608, 380}}};
  for (const Case& c : cases) {
    Window w;
    TForm1& f = *w.form;
    const auto dir = vyrn::test::ScratchDir("import");
    // Entry 0 of the sorted list is loaded, though it was not the first chosen.
    const QString first = vyrn::test::WriteBmp(dir / "a.bmp", c.w, c.h, 1);
    const QString second = vyrn::test::WriteBmp(dir / "b.bmp", 8, 8, 2);
    w.Import({second, first});
    QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
    QCOMPARE(f.State.PhotoWidth, c.w);
    QCOMPARE(f.State.PhotoHeight, c.h);
    QCOMPARE(f.State.PhotoAspect, c.aspect);
    QCOMPARE(f.State.WorkPicture, vyrn::test::PatternPicture(c.w, c.h, 1));
    QCOMPARE(f.StatusPanel[1]->text(), QString("Photo size:  %1 x %2 pixels").arg(c.w).arg(c.h));
    QCOMPARE(f.Image1->GetFit(), vyrn::PictureView::Fit::Stretch);
    QCOMPARE(f.Image1->Image(), vyrn::ToQImage(f.State.WorkPicture));
    QCOMPARE(f.Shape4->geometry(), c.frame);
    QCOMPARE(f.Label4->text(), QString("2"));
    for (QPushButton* b : {f.BitBtn4, f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn5, f.BitBtn7, f.BitBtn8,
                           f.BitBtn10, f.Button2, f.Button3})
      QVERIFY(b->isEnabled());
  }
  // One photo: the hidden merge and rotate-save buttons need two.
  Window w;
  const auto dir = vyrn::test::ScratchDir("import-one");
  w.Import({vyrn::test::WriteBmp(dir / "a.bmp", 16, 16, 1)});
  QVERIFY(!w.form->Button2->isEnabled());
  QVERIFY(!w.form->Button3->isEnabled());
  QVERIFY(w.form->BitBtn10->isEnabled());
}

void PhotoListTest::ImportDialogRemembersTheLastChoice() {
  Window w;
  const auto dir = vyrn::test::ScratchDir("dialog");
  const QString b = vyrn::test::WriteBmp(dir / "b.bmp", 4, 4, 1);
  const QString a = vyrn::test::WriteBmp(dir / "a.bmp", 4, 4, 2);
  w.Import({b, a});
  w.Import({});  // cancelled: nothing changes
  QCOMPARE(w.Entries(), QStringList({a, b}));
  QCOMPARE(w.services.OpenAsked.size(), 2);
  QCOMPARE(w.services.OpenAsked[0].FileName, QString("Quorb.bmp"));
  QVERIFY(w.services.OpenAsked[0].Filter.startsWith("bmp;jpg (*.bmp *.jpg *.jpeg);;"));
  QVERIFY(w.services.OpenAsked[0].MultiSelect);
  QCOMPARE(w.services.OpenAsked[1].FileName, b);
  QVERIFY(w.services.Errors.isEmpty());
}

void PhotoListTest::ImportFailuresKeepTheLastPhoto() {
  struct Case {
    const char* name;
    std::function<QString(const fs::path&)> make;  // the file that becomes entry 0
    QString message;
    bool sizeZeroed;  // the size fields were set before the failure
    QString detail;   // below the file's name in the box, when the message does not say what is wrong
  };
  const Case cases[] = {
      {"missing", [](const fs::path& d) { return QString::fromStdString((d / "0.bmp").string()); },
       QString("Cannot open file \"%1\". ") + std::strerror(ENOENT), false, ""},
      // Neither BMP nor any kind read by its content.
      {"text named bmp",
       [](const fs::path& d) {
         vyrn::test::WriteFileBytes(d / "0.bmp", "not a picture");
         return QString::fromStdString((d / "0.bmp").string());
       },
       "Bitmap image is not valid", false, ""},
      {"empty file",
       [](const fs::path& d) {
         vyrn::test::WriteFileBytes(d / "0.bmp", "");
         return QString::fromStdString((d / "0.bmp").string());
       },
       "Invalid floating point operation", true, "The photo has no pixels: the file is empty."},
  };
  for (const Case& c : cases) {
    Window w;
    TForm1& f = *w.form;
    const auto dir = vyrn::test::ScratchDir("import-failure");
    w.Import({vyrn::test::WriteBmp(dir / "1.bmp", 1600, 1200, 1)});
    const vyrn::AppState before = f.State;
    const QImage shown = f.Image1->Image();
    const QRect frame = f.Shape4->geometry();
    const QString bad = c.make(dir);
    w.Import({bad});
    QCOMPARE(w.services.Errors, QStringList{c.message.contains("%1") ? c.message.arg(bad) : c.message});
    // The box names the file below its message.
    QCOMPARE(w.services.ErrorDetails, QStringList{c.detail.isEmpty() ? bad : bad + "\n" + c.detail});
    // The list, the count and the buttons are updated before the load.
    QCOMPARE(w.Entries().value(0), bad);
    QCOMPARE(f.Label4->text(), QString("2"));
    QVERIFY(f.Button2->isEnabled());
    // A zero-length file loads as an empty picture; the failure comes after.
    QCOMPARE(f.State.WorkPicture, c.sizeZeroed ? vyrn::Picture() : before.WorkPicture);
    QCOMPARE(f.State.PhotoWidth, c.sizeZeroed ? 0 : 1600);
    QCOMPARE(f.State.PhotoHeight, c.sizeZeroed ? 0 : 1200);
    QCOMPARE(f.State.PhotoAspect, before.PhotoAspect);
    QCOMPARE(f.State.DisplayScale, before.DisplayScale);
    QCOMPARE(f.State.DisplayOffsetY, before.DisplayOffsetY);
    // The size shown is no longer the first photo's.
    QCOMPARE(f.StatusPanel[1]->text(), QString("     Photo size"));
    QCOMPARE(f.Image1->Image(), shown);
    QCOMPARE(f.Shape4->geometry(), frame);
  }
}

void PhotoListTest::ClearAndReverse() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("clear");
  w.Import({vyrn::test::WriteBmp(dir / "a.bmp", 16, 12, 1), vyrn::test::WriteBmp(dir / "b.bmp", 16, 12, 2),
            vyrn::test::WriteBmp(dir / "c.bmp", 16, 12, 3)});
  const QStringList abc = w.Entries();
  f.ListBox1->item(1)->setSelected(true);
  f.BitBtn5Click();
  QCOMPARE(w.Entries(), QStringList({abc[2], abc[1], abc[0]}));
  QVERIFY(f.ListBox1->selectedItems().isEmpty());
  QCOMPARE(f.Label4->text(), QString("3"));

  // Reverse keeps a list of one or none as it is.
  for (const QStringList& small : {QStringList{"/x/only.bmp"}, QStringList{}}) {
    SetList(f, small, {}, -1);
    f.BitBtn5Click();
    QCOMPARE(w.Entries(), small);
  }

  SetList(f, abc, {0}, 0);
  const vyrn::Picture work = f.State.WorkPicture;
  const QRect frame = f.Shape4->geometry();
  f.BitBtn3Click();
  QCOMPARE(f.ListBox1->count(), 0);
  QCOMPARE(f.Label4->text(), QString("0"));
  for (QPushButton* b : {f.BitBtn10, f.BitBtn8, f.BitBtn7, f.BitBtn3, f.BitBtn5}) QVERIFY(b->isEnabled());
  QCOMPARE(f.State.WorkPicture, work);
  QCOMPARE(f.State.PhotoWidth, 16);
  QCOMPARE(f.Shape4->geometry(), frame);
}

void PhotoListTest::DeleteSelected() {
  struct Case {
    QStringList list;
    QList<int> selected;
    int current;
    QStringList after;
    QList<int> selectedAfter;
  };
  const Case cases[] = {
      {{"a", "b", "c", "d"}, {1, 3}, 3, {"a", "c"}, {1}},
      {{"a", "b", "c"}, {}, 1, {"a", "b", "c"}, {1}},  // nothing selected: the current one gets selected
      {{"a", "b"}, {0, 1}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    Window w;
    TForm1& f = *w.form;
    f.Button2->setEnabled(true);
    SetList(f, c.list, c.selected, c.current);
    QSignalSpy clicks(f.ListBox1, &QListWidget::itemSelectionChanged);
    f.BitBtn4Click();
    QCOMPARE(w.Entries(), c.after);
    QCOMPARE(SelectedRows(f.ListBox1), c.selectedAfter);
    QCOMPARE(f.Label4->text(), QString::number(c.after.size()));
    QCOMPARE(f.Button2->isEnabled(), c.after.size() >= 2);
    QCOMPARE(f.Button3->isEnabled(), c.after.size() >= 2);
    QCOMPARE(clicks.count(), 0);  // a command's selection is no click on the list
  }
}

void PhotoListTest::UpAndDown() {
  struct Case {
    const char* name;
    QList<int> selected;
    bool up;
    QStringList after;
    QList<int> selectedAfter;
    bool upEnabled, downEnabled;  // both start disabled, so a no-op leaves them so
  };
  const Case cases[] = {
      {"up", {1}, true, {"b", "a", "c"}, {0}, false, true},
      {"down", {1}, false, {"a", "c", "b"}, {2}, true, false},
      {"up from the end", {2}, true, {"a", "c", "b"}, {1}, false, true},
      {"down from the top", {0}, false, {"b", "a", "c"}, {1}, true, false},
      {"up two selected", {0, 2}, true, {"a", "b", "c"}, {0, 2}, false, false},
      {"up at the top", {0}, true, {"a", "b", "c"}, {0}, false, false},
      {"down at the end", {2}, false, {"a", "b", "c"}, {2}, false, false},
      {"down none selected", {}, false, {"a", "b", "c"}, {}, false, false},
  };
  for (const Case& c : cases) {
    Window w;
    TForm1& f = *w.form;
    SetList(f, {"a", "b", "c"}, c.selected, c.selected.value(0, -1));
    f.BitBtn1->setEnabled(false);
    f.BitBtn2->setEnabled(false);
    w.services.Errors.clear();  // the selection made above shows the entry, which is no file
    f.RunHandler([&] { c.up ? f.BitBtn1Click() : f.BitBtn2Click(); });
    QCOMPARE(w.Entries(), c.after);
    // A move that brings another entry first shows that entry's photo, which these names are not.
    QVERIFY2(w.services.Errors.size() == (c.after.first() == "a" ? 0 : 1), qPrintable(w.services.Errors.join("; ")));
    QCOMPARE(SelectedRows(f.ListBox1), c.selectedAfter);
    QVERIFY2(f.BitBtn1->isEnabled() == c.upEnabled, c.name);
    QVERIFY2(f.BitBtn2->isEnabled() == c.downEnabled, c.name);
  }
}

void PhotoListTest::EntryClickShowsThatPhoto() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("click");
  const QString first = vyrn::test::WriteBmp(dir / "a.bmp", 16, 12, 1);
  // JPEG data named .Jpg: the photo view takes it, letter case ignored.
  const QString jpeg = QString::fromStdString((dir / "b.Jpg").string());
  QImage picture(20, 10, QImage::Format_RGB888);
  picture.fill(Qt::blue);
  QVERIFY(picture.save(jpeg, "JPG"));
  const QString missing = QString::fromStdString((dir / "c.bmp").string());
  w.Import({first, jpeg, missing});
  QVERIFY(w.services.Errors.isEmpty());
  const vyrn::Picture work = f.State.WorkPicture;
  const QRect frame = f.Shape4->geometry();

  struct Case {
    int row;
    bool upEnabled, downEnabled;
    QSize shown;  // size of the picture on view afterwards
    QString error;
  };
  const Case cases[] = {
      {1, true, true, {20, 10}, ""},
      {0, false, true, {16, 12}, ""},
      {2, true, false, {16, 12}, QString(QString("Cannot open file \"%1\". ") + std::strerror(ENOENT)).arg(missing)},
  };
  for (const Case& c : cases) {
    w.services.Errors.clear();
    f.State.StopFlag = 0;
    f.BitBtn1->setEnabled(!c.upEnabled);
    f.BitBtn2->setEnabled(!c.downEnabled);
    // A real click on the entry: the list's click event runs the handler once.
    const QRect item = f.ListBox1->visualItemRect(f.ListBox1->item(c.row));
    QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(w.services.Errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
    QCOMPARE(f.State.StopFlag, std::uint8_t{1});
    QCOMPARE(f.BitBtn1->isEnabled(), c.upEnabled);
    QCOMPARE(f.BitBtn2->isEnabled(), c.downEnabled);
    QCOMPARE(f.Image1->Image().size(), c.shown);
  }
  // A click on an entry already selected still counts.
  f.State.StopFlag = 0;
  QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {},
                    f.ListBox1->visualItemRect(f.ListBox1->item(2)).center());
  QCOMPARE(f.State.StopFlag, std::uint8_t{1});
  QCOMPARE(w.services.Errors.size(), 2);
  // The keyboard moves the current entry and runs it too.
  w.services.Errors.clear();
  f.ListBox1->setFocus();
  QTest::keyClick(f.ListBox1, Qt::Key_Up);
  QCOMPARE(w.services.Errors, QStringList());
  QCOMPARE(f.Image1->Image().size(), QSize(20, 10));
  // A drag that selects a range with the mouse ends on another entry: that one is shown.
  f.State.StopFlag = 0;
  w.services.Errors.clear();
  QWidget* items = f.ListBox1->viewport();
  const QPoint from = f.ListBox1->visualItemRect(f.ListBox1->item(1)).center();
  const QPoint to = f.ListBox1->visualItemRect(f.ListBox1->item(0)).center();
  QTest::mousePress(items, Qt::LeftButton, {}, from);
  QMouseEvent drag(QEvent::MouseMove, to, items->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(items, &drag);
  QTest::mouseRelease(items, Qt::LeftButton, {}, to);
  QTRY_COMPARE(f.State.StopFlag, std::uint8_t{1});
  QCOMPARE(f.ListBox1->selectedItems().size(), 2);
  QCOMPARE(f.Image1->Image().size(), QSize(16, 12));
  QCOMPARE(w.services.Errors, QStringList());
  QCOMPARE(f.State.WorkPicture, work);
  QCOMPARE(f.Shape4->geometry(), frame);
}

QTEST_MAIN(PhotoListTest)
// A stereo MPO file and a tagged quilt each join the list as one entry per view, named for file
// and view, sorted together in view order; the first entry loads view 1 and a click shows a view.
void PhotoListTest::ImportListsEveryViewOfAMultiViewFile() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("multiview-import");
  const vyrn::Picture left = vyrn::test::PatternPicture(24, 16, 1), right = vyrn::test::PatternPicture(24, 16, 2);
  const std::string mpo = vyrn::test::MakeMpo({vyrn::test::EncodeJpeg(left), vyrn::test::EncodeJpeg(right)});
  vyrn::test::WriteFileBytes(dir / "a.mpo", mpo);
  vyrn::test::WriteFileBytes(dir / "b_qs2x1a1.png", vyrn::test::EncodePng(vyrn::test::PatternPicture(8, 4, 3)));
  const QString a = QString::fromStdString((dir / "a.mpo").string());
  const QString b = QString::fromStdString((dir / "b_qs2x1a1.png").string());
  w.Import({b, a});
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("\n")));
  QCOMPARE(w.Entries(), QStringList({a + ", view 1 of 2", a + ", view 2 of 2", b + ", view 1 of 2x1",
                                     b + ", view 2 of 2x1"}));
  QCOMPARE(f.Label4->text(), QString("4"));
  vyrn::Picture first;
  vyrn::LoadPhotoFile((dir / "a.mpo").string(), first);
  QVERIFY(f.State.WorkPicture == first);
  QCOMPARE(f.OpenDialog1.FileName, b);  // the dialog offers the file, not a view of it
  // A click on the second view shows that view's picture.
  QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {},
                    f.ListBox1->visualItemRect(f.ListBox1->item(1)).center());
  QVERIFY(w.services.Errors.isEmpty());
  vyrn::Picture second;
  vyrn::LoadPhotoFile((a + ", view 2 of 2").toStdString(), second);
  QVERIFY(!(second == first));
  QCOMPARE(f.Image1->Image().size(), QSize(24, 16));
  for (const QPoint at : {QPoint(0, 0), QPoint(5, 7), QPoint(23, 15)}) {
    const std::uint8_t* px = second.Row(at.y()) + 3 * at.x();
    QCOMPARE(f.Image1->Image().pixel(at), qRgb(px[2], px[1], px[0]));
  }
}

#include "PhotoListTest.moc"
