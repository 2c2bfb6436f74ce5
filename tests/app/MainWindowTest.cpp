// The main window at start, its wiring, and the crop frame as the user moves it.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>

#include "app/Controls.h"
#include "framing/Framing.h"
#include "tests/app/AppTest.h"

using vyrn::test::Window;

namespace {

// Tries widget types in turn and returns the text of the first match. These Qt classes do not
// derive from one another, so the order does not matter. A list box or a picture view matches none
// and gives an empty string, which the tables below expect for them. Button texts keep their
// ampersand, as in "&Ad".
QString Caption(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  return {};
}

// Keeps the order of the box, so comparing the result also pins which index belongs to which text.
// Other tests here select items by index.
QStringList Items(const QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// A marker and not a hint text: the row loop recognises it and then checks for an empty tooltip
// and for GroupBox1 as the parent.
constexpr const char* kGroup = "group's";  // no hint of its own, shows GroupBox1's

}  // namespace

// Qt Test runs the private slots as separate test functions, in the order declared here. Each one
// builds its own Window, so no state passes from one to the next and a slot can be run alone.
class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void VisibleControlsAtStart();
  void HiddenControlsAtStart();
  void RegionsAndStatusBar();
  void ItemLists();
  void StartState();
  void DecorativePicturesSwapAndShowThePanelThrough();
  void EnterNeverMerges();
  void AngleBoxKeepsAngleValue();
  void FrameDragsWithAnyButtonAndFollowsThePointer();
  void PresetsPlaceTheFrame();
  void PresetFailures();
  void WidthRuleWhileTyping();
};

// Compares the controls the user sees at start with a table of their design values, then checks a
// few single properties and one access key.
void MainWindowTest::VisibleControlsAtStart() {
  Window w;
  TForm1& f = *w.form;
  // One expected control. `place` is relative to the control's parent: ComboBox1 at 24, 32 sits
  // inside GroupBox1 at 32, 408, so it appears at 56, 440 on the panel.
  struct Row {
    QWidget* control;
    QRect place;
    QString caption;
    int pixels;  // font character height
    bool heavy;
    QString hint;  // shown hint; "" none; kGroup
    bool enabled;
  };
  // A null string. QString compares null and empty as equal, so it matches a control whose tooltip
  // was never set.
  const QString none;
  const Row rows[] = {
      {f.Label6, {192, 8, 305, 25}, "Import RGB mode only", 16, true, none, true},
      {f.Button1, {32, 52, 80, 36}, "&Ad", 32, true, "导入系列图", true},
      {f.ListBox1, {136, 38, 369, 315}, "", 16, false, none, true},
      {f.BitBtn3, {32, 132, 80, 36}, "&Cl", 32, true, "清空", false},
      {f.BitBtn5, {32, 197, 80, 36}, "&Rv", 32, true, "反序", false},
      {f.Label3, {32, 370, 145, 39}, "Photo count:", 16, true, "序列图数量", true},
      {f.Label4, {184, 370, 49, 31}, "0", 16, true, none, true},
      {f.Image4, {272, 376, 120, 179}, "", 32, true, none, true},
      {f.BitBtn7, {400, 376, 153, 73}, "&PreView", 32, true, "预览", false},
      {f.BitBtn10, {400, 456, 153, 65}, "&Merge", 32, true, "合并", false},
      {f.BitBtn8, {400, 528, 153, 73}, "&Save", 32, true, "存盘", false},
      {f.GroupBox1, {32, 408, 233, 153}, "Output Size ", 16, true, "屏幕尺寸", true},
      {f.ComboBox1, {24, 32, 153, 31}, "1280 x 800", 16, true, kGroup, true},
      {f.CheckBox1, {24, 82, 57, 17}, "W:", 16, true, kGroup, true},
      {f.Edit3, {88, 72, 65, 31}, "1280", 16, true, "LCD 横向宽度像素", true},
      {f.Label7, {165, 76, 53, 23}, "pixels", 16, true, kGroup, true},
      {f.CheckBox2, {24, 114, 57, 17}, "H:", 16, true, kGroup, true},
      {f.Edit4, {88, 104, 65, 31}, "800", 16, true, kGroup, true},
      {f.Label1, {165, 108, 53, 23}, "pixels", 16, true, kGroup, true},
      {f.BitBtn9, {248, 576, 97, 57}, "&Test", 32, true, "屏幕测试", true},
      {f.Label2, {32, 592, 55, 23}, "Scale:", 16, true, none, true},
      {f.ComboBox2, {104, 576, 129, 53}, "8000", 32, true, "LCD参数", true},
      {f.Label8, {32, 640, 55, 23}, "Angle:", 16, true, none, true},
      {f.ComboBox3, {104, 632, 129, 53}, "5", 32, true, "光栅方向", true},
  };
  for (const Row& r : rows) {
    // The label a failing check prints: the object name if there is one, otherwise the caption.
    const QByteArray name = r.control->objectName().isEmpty() ? Caption(r.control).toUtf8()
                                                               : r.control->objectName().toUtf8();
    QVERIFY2(r.control->isVisibleTo(&f), name);
    QCOMPARE(r.control->geometry(), r.place);
    QCOMPARE(Caption(r.control), r.caption);
    // With integer arithmetic a design height of 32 accepts 24 to 32 pixels and one of 16 accepts
    // 12 to 16. The other controls must match exactly.
    if (qobject_cast<const QComboBox*>(r.control)) {
      // A value box takes its design height, or less where the face found is too wide for it.
      QVERIFY2(r.control->font().pixelSize() <= r.pixels && r.control->font().pixelSize() >= r.pixels * 3 / 4, name);
    } else {
      QCOMPARE(r.control->font().pixelSize(), r.pixels);
    }
    // Weight and face go together: a heavy row must be both bold and set in the heavy face.
    QCOMPARE(r.control->font().bold(), r.heavy);
    // The named face is asked for first; a desktop without it gets the stand-in.
    QCOMPARE(r.control->font().families().value(0), QString(r.heavy ? "Arial Black" : "MS Sans Serif"));
    QCOMPARE(r.control->isEnabled(), r.enabled);
    // Qt hands the tooltip request of a child without a text of its own to its parent. That works
    // only while the tooltip stays empty and the parent is the group, so both are checked.
    if (r.hint == kGroup) {
      QVERIFY2(r.control->toolTip().isEmpty(), name);
      QCOMPARE(r.control->parentWidget(), f.GroupBox1);
    } else {
      QCOMPARE(r.control->toolTip(), r.hint);
    }
  }
  QCOMPARE(f.CheckBox1->isChecked(), true);
  QCOMPARE(f.CheckBox2->isChecked(), false);
  QCOMPARE(f.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
  QCOMPARE(f.ListBox1->count(), 0);
  // Access keys: Alt and the underlined letter press the button.
  QSignalSpy ad(f.Button1, &QPushButton::clicked);
  // Shortcuts are delivered only to the active window, so the key may be sent only after
  // activation has been confirmed.
  f.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&f));
  QTest::keyClick(f.windowHandle(), Qt::Key_A, Qt::AltModifier);
  QTRY_COMPARE(ad.count(), 1);  // the button animates its press first
}

// Hidden controls keep their parents, places, captions and enabled states, and these are pinned as
// well, because code can still click or read a control that is not shown.
void MainWindowTest::HiddenControlsAtStart() {
  Window w;
  TForm1& f = *w.form;
  // Only the position is held here, not the size; the sizes that matter are checked after the
  // loop. Being hidden and being disabled are independent: Button4 is hidden yet enabled, while
  // Button2 is both hidden and disabled.
  struct Row {
    QWidget* control;
    QWidget* parent;
    QPoint place;
    QString caption;
    bool enabled;
  };
  QWidget* panel = f.Panel1;
  const Row rows[] = {
      {f.BitBtn1, panel, {32, 264}, "&Up", false},
      {f.BitBtn2, panel, {32, 231}, "&Dn", false},
      {f.BitBtn4, panel, {32, 210}, "-", false},
      {f.Image2, panel, {352, 616}, "", true},
      {f.Shape3, panel, {280, 640}, "", false},
      {f.CheckBox5, panel, {248, 640}, "", true},
      {f.GroupBox2, panel, {336, 680}, "Mode", true},
      {f.CheckBox4, panel, {320, 688}, "Export Gif", true},
      {f.CheckBox3, panel, {-48, 680}, "Trunc", true},
      {f.Button2, &f, {680, 628}, "Save", false},
      {f.Button3, &f, {656, 616}, "Save Rotate", false},
      {f.Button4, &f, {744, 464}, "旋?90度", true},
      {f.Button5, &f, {744, 392}, "斜向9度合并存?", true},
      {f.Button6, &f, {776, 464}, "?存（?）", true},
      {f.BitBtn6, &f, {808, 624}, "Save GIF", true},
      {f.crop, &f, {424, 656}, "crop", true},
      {f.Image3, panel, {272, 376}, "", true},
  };
  for (const Row& r : rows) {
    // isVisibleTo asks whether the control would show if the window did, so a hidden parent
    // between the two counts as well. The pictures, Shape3 and CheckBox5 have no caption, so a
    // failure for one of them prints an empty message.
    QVERIFY2(!r.control->isVisibleTo(&f), qPrintable(r.caption));
    QCOMPARE(r.control->parentWidget(), r.parent);
    QCOMPARE(r.control->pos(), r.place);
    QCOMPARE(Caption(r.control), r.caption);
    QCOMPARE(r.control->isEnabled(), r.enabled);
    QVERIFY2(r.control->toolTip().isEmpty(), qPrintable(r.caption));
  }
  QCOMPARE(f.Shape3->size(), QSize(65, 49));
  QCOMPARE(f.Image2->Image().size(), QSize(220, 46));
  QCOMPARE(f.BitBtn4->font().pixelSize(), 32);
  QCOMPARE(f.BitBtn4->font().bold(), false);
  QCOMPARE(f.CheckBox4->font().pixelSize(), 16);
  QCOMPARE(f.GroupBox2->size(), QSize(217, 57));
  // The radio buttons are children of GroupBox2, and Qt makes auto-exclusive buttons with one
  // parent exclude each other. Moving one to another parent would break the choice between them.
  QCOMPARE(f.RadioButton1->parentWidget(), f.GroupBox2);
  QCOMPARE(f.RadioButton1->text(), QString("vyrn"));
  QCOMPARE(f.RadioButton2->text(), QString("trel"));
  QVERIFY(f.RadioButton1->isChecked());
  QCOMPARE(f.RadioButton1->width(), 17);
  QCOMPARE(f.Shape1->geometry(), QRect(48, 16, 57, 33));
  QCOMPARE(f.Shape2->geometry(), QRect(152, 16, 57, 33));
  QCOMPARE(f.Shape1->Brush().style(), Qt::FDiagPattern);
  QCOMPARE(f.Shape2->Brush().style(), Qt::HorPattern);
  QCOMPARE(f.Shape3->Brush().style(), Qt::BDiagPattern);
  QCOMPARE(f.Shape1->Pen().style(), Qt::NoPen);
  for (QCheckBox* c : {f.CheckBox3, f.CheckBox4, f.CheckBox5}) QVERIFY(!c->isChecked());
}

// Checks how the window is divided at its design size, then again after it has grown, and ends
// with the settings of the dialogs.
void MainWindowTest::RegionsAndStatusBar() {
  Window w;
  TForm1& f = *w.form;
  QCOMPARE(f.windowTitle(), QString("Vyrn Movra Merger 23"));
  QCOMPARE(f.size(), QSize(1264, 731));
  // The regions tile the window: 585 + 679 = 1264 across, and 673 + 27 + 31 = 731 down for the
  // work area, the progress bar and the status bar.
  QCOMPARE(f.PanelArea->geometry(), QRect(0, 0, 585, 673));
  QCOMPARE(f.ScrollBox1->geometry(), QRect(585, 0, 679, 673));
  // The scroll box has a border of 2 pixels on each side, so 679 x 673 leaves 675 x 669 for the
  // photo. The frame positions expected in the later tests follow from this size.
  QCOMPARE(f.PhotoArea->size(), QSize(675, 669));
  QCOMPARE(f.Image1->geometry(), QRect(0, 0, 675, 669));
  // Grey where no picture lies (below the sample picture, inside the border).
  QCOMPARE(f.grab().toImage().pixelColor(585 + 10, 660), QColor(128, 128, 128));
  QCOMPARE(f.ProgressBar1->geometry(), QRect(0, 673, 1264, 27));
  QCOMPARE(f.ProgressBar1->minimum(), 0);
  QCOMPARE(f.ProgressBar1->maximum(), 100);
  QCOMPARE(f.ProgressBar1->value(), 0);
  QCOMPARE(f.StatusBar1->geometry(), QRect(0, 700, 1264, 31));
  const int widths[3] = {200, 400, 250};
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(f.StatusPanel[i]->width(), widths[i]);
    QVERIFY(f.StatusPanel[i]->alignment() & Qt::AlignHCenter);
  }
  // The text before any import, leading spaces included. For the two outer panels the test only
  // asks that they say something, so their wording can change freely.
  QCOMPARE(f.StatusPanel[1]->text(), QString("     Photo size"));
  QVERIFY(!f.StatusPanel[0]->text().isEmpty());
  QVERIFY(!f.StatusPanel[2]->text().isEmpty());
  // The button is a child of the photo area, so its place is measured from there and not from the
  // window.
  QCOMPARE(f.BitBtn11->parentWidget(), f.PhotoArea);
  QCOMPARE(f.BitBtn11->geometry(), QRect(304, 8, 57, 25));
  QCOMPARE(f.BitBtn11->text(), QString("Front"));
  QCOMPARE(f.BitBtn11->font().pixelSize(), 12);
  QCOMPARE(f.BitBtn11->palette().color(QPalette::ButtonText), QColor(Qt::red));
  // value(0) gives an invalid size when the icon has none, so a lost icon fails the comparison
  // instead of reading past the end of the list.
  QCOMPARE(f.windowIcon().availableSizes().value(0), QSize(32, 32));

  // The panel keeps its width when the window grows; the photo area takes the rest.
  f.resize(1600, 900);
  // The height is 900 - 27 - 31 = 842. The picture gets 1600 - 585 - 4 = 1011 by 842 - 4 = 838,
  // and the status bar starts at 842 + 27 = 869.
  QCOMPARE(f.PanelArea->geometry(), QRect(0, 0, 585, 842));
  QCOMPARE(f.Panel1->geometry(), QRect(0, 0, 585, 842));
  QCOMPARE(f.Image1->size(), QSize(1600 - 585 - 4, 842 - 4));
  QCOMPARE(f.StatusBar1->geometry(), QRect(0, 869, 1600, 31));

  // The dialogs the commands show.
  QCOMPARE(f.OpenDialog1.FileName, QString("Quorb.bmp"));
  // The first filter, offered at the start, is that of BMP and JPEG; the others follow it.
  QCOMPARE(f.OpenDialog1.Filter,
           QString("bmp;jpg (*.bmp *.jpg *.jpeg);;jfif;jpe (*.jfif *.jpe);;gif (*.gif);;png (*.png);;"
                   "heic;heif;avif (*.heic *.heif *.avif);;mpo (*.mpo);;"
                   "All pictures (*.bmp *.jpg *.jpeg *.jfif *.jpe *.gif *.png *.heic *.heif *.avif *.mpo);;"
                   "3D videos (*.mp4 *.mkv *.mov *.avi *.webm *.m4v *.ts)"));
  QVERIFY(f.OpenDialog1.MultiSelect);
  QVERIFY(f.OpenDialog1.AcceptTypedNames);
  QCOMPARE(f.SaveDialog2.FileName, QString("bmp3D.bmp"));
  QCOMPARE(f.SaveDialog2.Filter, QString("bmp (*.bmp)"));
  QVERIFY(!f.SaveDialog2.ConfirmOverwrite);
  QCOMPARE(f.SaveDialog1.FileName, QString("jpg3d.jpg"));
}

// The order matters as much as the texts. The preset and angle tests select by index, so inserting
// an item in the middle means changing them too.
void MainWindowTest::ItemLists() {
  Window w;
  TForm1& f = *w.form;
  QCOMPARE(Items(f.ComboBox1), QStringList({"640 x 480", "800 x 600", "1024 x 768", "1280 x 800",
                                            "1280 x 1024", "1440 x 900", "1680 x 1050", "1920 x 1080",
                                            "1920 x 1200"}));
  QCOMPARE(f.ComboBox1->currentIndex(), 3);
  QCOMPARE(Items(f.ComboBox2), QStringList({"10590", "11436", "8000", "12792", "12800", "13308", "13050",
                                            "13530", "15984", "11520", "11586", "12870"}));
  QCOMPARE(f.ComboBox2->currentIndex(), 2);
  QCOMPARE(Items(f.ComboBox3), QStringList({"3", "4", "4.5", "5", "6", "7", "8", "9"}));
  QCOMPARE(f.ComboBox3->currentIndex(), 3);
  for (QComboBox* c : {f.ComboBox1, f.ComboBox2, f.ComboBox3}) QVERIFY(c->isEditable());
}

// The state and the picture area before the user has done anything: an output size is already set,
// but there is no photo, no fit and no merge result.
void MainWindowTest::StartState() {
  Window w;
  TForm1& f = *w.form;
  QVERIFY(w.services.Errors.isEmpty());
  const vyrn::AppState& s = f.State;
  QCOMPARE(s.StopFlag, std::uint8_t{1});
  QCOMPARE(s.AngleValue, std::int64_t{16667});
  QCOMPARE(s.OutputWidth, 1280);
  QCOMPARE(s.OutputHeight, 800);
  QVERIFY(s.WorkPicture.Empty());
  // Nothing has been imported, so the photo's size, its fit to the view and the count are all
  // still 0. One sum covers them.
  QCOMPARE(s.PhotoAspect + s.DisplayScale + s.PhotoWidth + s.PhotoHeight + s.DisplayOffsetX +
               s.DisplayOffsetY + s.PhotoCount,
           std::int64_t{0});
  QVERIFY(s.ViewStrips.empty());

  // The sample picture, unscaled and centred; the frame at its design place.
  QCOMPARE(f.Image1->Image().size(), QSize(480, 514));
  QCOMPARE(f.Image1->Image().depth(), 24);
  // Centring halves the space left over and drops the fraction: (675 - 480) / 2 = 97.5 gives 97,
  // and (669 - 514) / 2 = 77.5 gives 77.
  QCOMPARE(f.Image1->DisplayRect(), QRect(97, 77, 480, 514));
  QCOMPARE(f.Shape4->geometry(), QRect(104, 168, 481, 257));
  QCOMPARE(f.Shape4->parentWidget(), f.PhotoArea);
  QCOMPARE(f.Shape4->cursor().shape(), Qt::SizeAllCursor);
  QCOMPARE(f.Shape4->Pen().color(), QColor(Qt::red));
  QCOMPARE(f.Shape4->Brush().style(), Qt::NoBrush);
  QCOMPARE(f.Label4->text(), QString("0"));
  // Qt paints siblings in the order of their parent's child list, later ones on top. The frame
  // must come after the picture, or the photo would cover it.
  QVERIFY(f.PhotoArea->children().indexOf(f.Shape4) > f.PhotoArea->children().indexOf(f.Image1));

  // Collects what can be pressed while the list is empty: adding photos and the screen test.
  // Sorting makes the comparison independent of the order in which the buttons were created.
  QStringList enabled;
  for (QPushButton* b : f.Panel1->findChildren<QPushButton*>())
    if (b->isVisibleTo(&f) && b->isEnabled()) enabled << b->text();
  enabled.sort();
  QCOMPARE(enabled, QStringList({"&Ad", "&Test"}));

  // The preview's frame clock ticks once after start-up and switches itself off.
  QCOMPARE(f.Timer1->interval(), 50);
  // The timer needs the event loop to tick, so the check is repeated while events are processed
  // instead of being made once.
  QTRY_VERIFY(!f.Timer1->isActive());
}

void MainWindowTest::DecorativePicturesSwapAndShowThePanelThrough() {
  Window w;
  TForm1& f = *w.form;
  QCOMPARE(f.Image4->Image().size(), QSize(120, 179));
  QCOMPARE(f.Image3->Image().size(), QSize(120, 179));
  // The two pictures share one size and one place, so the swap would be invisible if their
  // contents were equal.
  QVERIFY(f.Image4->Image() != f.Image3->Image());
  // The bottom-left pixel's colour lets the window's own colour show.
  const QImage shot = f.grab().toImage();
  // Image4 starts at 272, 376 and is 179 pixels high, so its last row is 376 + 178. mapTo turns
  // the panel's coordinates into those of the window, which the screenshot uses.
  QCOMPARE(shot.pixelColor(f.Panel1->mapTo(&f, QPoint(272, 376 + 178))),
           f.palette().color(QPalette::Button));

  // Clicking either picture hides it and shows the other, so two clicks come back to the start.
  QTest::mouseClick(f.Image4, Qt::LeftButton);
  QVERIFY(f.Image3->isVisible());
  QVERIFY(!f.Image4->isVisible());
  QTest::mouseClick(f.Image3, Qt::LeftButton);
  QVERIFY(f.Image4->isVisible());
  QVERIFY(!f.Image3->isVisible());
}

// Sends Enter to the edits, the list, a button and the window itself, and counts the clicks that
// reach the merge buttons.
void MainWindowTest::EnterNeverMerges() {
  Window w;
  TForm1& f = *w.form;
  QSignalSpy merge(f.Button2, &QPushButton::clicked);
  QSignalSpy mergeVisible(f.BitBtn10, &QPushButton::clicked);
  // A disabled button cannot be clicked by a key at all, so the first round alone would prove
  // little. The second round enables Button2 and sends the same keys again.
  for (bool enabled : {false, true}) {
    f.Button2->setEnabled(enabled);
    for (QWidget* target : std::initializer_list<QWidget*>{f.Edit3, f.Edit4, f.ListBox1, f.Button1, &f}) {
      target->setFocus();
      // Key_Return is the main key and Key_Enter the one on the keypad. Qt reports them as
      // different keys, so both are sent.
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter);
    }
  }
  QCOMPARE(merge.count(), 0);
  QCOMPARE(mergeVisible.count(), 0);
  // The search is recursive and includes hidden buttons. Those must have autoDefault off, since a
  // dialog could otherwise pick one as the button that Enter presses.
  for (QPushButton* b : f.findChildren<QPushButton*>()) {
    // A visible button answers Enter only while it has the focus; no button is the default.
    QCOMPARE(b->autoDefault(), b->isVisibleTo(&f));
    QVERIFY(!b->isDefault());
  }
}

void MainWindowTest::AngleBoxKeepsAngleValue() {
  Window w;
  TForm1& f = *w.form;
  // In the order of the box's items. The values fit angle x 10000 / 3, rounded: 4.5 gives 15000
  // and 5 gives 16667, the value at start.
  const std::int64_t values[] = {10000, 13333, 15000, 16667, 20000, 23333, 26667, 30000};
  for (int i = 0; i < 8; ++i) {
    f.ComboBox3->setCurrentIndex(i);
    QCOMPARE(f.State.AngleValue, values[i]);
  }
  // While the text is no number, every change shows the message and the value stays.
  f.ComboBox3->setEditText("");
  // Going from "" to "x" is a second change of the text, so a second message is expected.
  // AngleValue still holds 30000 from the last item chosen in the loop.
  f.ComboBox3->setEditText("x");
  const QString hint = "\nChoose the slant angle of the lens sheet from the Angle list, or type it in degrees, "
                       "such as 4.5";
  QCOMPARE(w.services.Errors, QStringList({"'' is not a valid floating point value" + hint,
                                           "'x' is not a valid floating point value" + hint}));
  QCOMPARE(f.State.AngleValue, std::int64_t{30000});
}

void MainWindowTest::FrameDragsWithAnyButtonAndFollowsThePointer() {
  Window w;
  TForm1& f = *w.form;
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    const QPoint start = f.Shape4->pos();
    // Mouse positions are relative to the frame. Grabbed at 10, 10 and moved to 610, -90, the
    // frame shifts by 600, -100.
    QTest::mousePress(f.Shape4, button, {}, QPoint(10, 10));
    QCOMPARE(f.State.DragActive, std::uint8_t{1});
    // Far outside the frame: the frame still gets the move and the grabbed point follows.
    QTest::mouseMove(f.Shape4, QPoint(610, -90));
    QCOMPARE(f.Shape4->pos(), start + QPoint(600, -100));
    // The frame has moved with the pointer, so the same spot on the screen is again 10, 10 in its
    // own coordinates and the release adds no movement.
    QTest::mouseRelease(f.Shape4, button, {}, QPoint(10, 10));
    QCOMPARE(f.State.DragActive, std::uint8_t{0});
    QCOMPARE(f.Shape4->size(), QSize(481, 257));
    // Puts the frame back for the next button, and after the last round for the checks below,
    // which count from 104, 168.
    f.Shape4->move(start);
  }
  // Without a button held, moves do nothing.
  f.Shape4MouseMove(50, 50);
  QCOMPARE(f.Shape4->pos(), QPoint(104, 168));
  // The handlers take X, Y relative to the frame.
  f.Shape4MouseDown(Qt::LeftButton, 5, 7);
  // The new place is the old one plus the pointer less the grabbed point: 104 + 38 - 5 = 137 and
  // 168 - 13 - 7 = 148.
  f.Shape4MouseMove(38, -13);
  QCOMPARE(f.Shape4->pos(), QPoint(137, 148));
  QCOMPARE(f.State.DragStartX, 5);
  QCOMPARE(f.State.DragStartY, 7);
}

// Follows a preset into the edits, the state and the frame, first without a photo and then over a
// 1920 x 1080 one.
void MainWindowTest::PresetsPlaceTheFrame() {
  Window w;
  TForm1& f = *w.form;
  // A preset with an empty list sets the size and the count, and leaves the frame alone.
  f.ComboBox1->setCurrentIndex(0);
  QCOMPARE(f.Edit3->text(), QString("640"));
  QCOMPARE(f.Edit4->text(), QString("480"));
  QCOMPARE(f.State.OutputWidth, 640);
  QCOMPARE(f.State.OutputHeight, 480);
  QCOMPARE(f.State.PhotoCount, 0);
  QCOMPARE(f.Shape4->geometry(), QRect(104, 168, 481, 257));

  const auto dir = vyrn::test::ScratchDir("presets");
  w.Import({vyrn::test::WriteBmp(dir / "wide.bmp", 1920, 1080, 1)});
  QVERIFY2(w.services.Errors.isEmpty(), qPrintable(w.services.Errors.join("; ")));
  f.ComboBox1->setCurrentIndex(7);  // "1920 x 1080"
  // The photo fills the width of 675, and 675 x 1080 / 1920 is about 380 high, centred in 669. The
  // output has the same proportions, so the frame covers the whole photo; rounding makes it 676
  // wide.
  QCOMPARE(f.Shape4->geometry(), QRect(0, 145, 676, 380));
  QCOMPARE(f.State.PhotoCount, 1);
  f.ComboBox1->setCurrentIndex(2);  // "1024 x 768"
  // The full height of 380 at 4:3 gives a width of 507, and (675 - 507) / 2 = 84 is the left edge.
  QCOMPARE(f.Shape4->geometry(), QRect(84, 145, 507, 380));
  // Typing an item's text selects it.
  f.ComboBox1->setEditText("1280 x 800");
  // 380 x 1280 / 800 = 608 wide, which leaves 33.5 on each side, placed at 34.
  QCOMPARE(f.Shape4->geometry(), QRect(34, 145, 608, 380));
  // The hidden crop button places the frame anew, also after a resize: the largest 16:10 part of
  // the photo, centred (1728 x 1080 at 96, 0), within a pixel of the view.
  f.Shape4->move(300, 300);
  f.resize(1400, 800);
  f.crop->click();
  const vyrn::PhotoFit fit{f.State.DisplayScale, f.State.DisplayOffsetX, f.State.DisplayOffsetY};
  const vyrn::FrameRect crop =
      vyrn::CropFromFrame({f.Shape4->x(), f.Shape4->y(), f.Shape4->width(), f.Shape4->height()}, fit);
  // DisplayScale is in ten-thousandths, so the division gives the whole photo pixels in one view
  // pixel, and 1 is added for the fraction. A scale of 23674 would allow 2 + 1 = 3 photo pixels.
  const int slack = static_cast<int>(fit.DisplayScale / 10000) + 1;
  QVERIFY2(std::abs(crop.Left - 96) <= slack && std::abs(crop.Top) <= slack &&
               std::abs(crop.Width - 1728) <= slack && std::abs(crop.Height - 1080) <= slack,
           qPrintable(QString("%1, %2, %3 x %4").arg(crop.Left).arg(crop.Top).arg(crop.Width).arg(crop.Height)));
  QCOMPARE(f.Image1->GetFit(), vyrn::PictureView::Fit::Stretch);
}

// Feeds the preset handler sizes it cannot use and checks what it has changed by the time it
// fails.
void MainWindowTest::PresetFailures() {
  Window w;
  TForm1& f = *w.form;
  const auto dir = vyrn::test::ScratchDir("preset-failures");
  w.Import({vyrn::test::WriteBmp(dir / "photo.bmp", 1600, 1200, 1)});
  const QRect placed = f.Shape4->geometry();
  // At 1280 x 800 the frame takes the full width of 675 and 675 x 800 / 1280 = 422 of the height;
  // (669 - 422) / 2 = 123.5 puts its top at 123.
  QCOMPARE(placed, QRect(0, 123, 675, 422));
  struct Case {
    QString width, height;
    QString message;
    std::int32_t outputWidth;  // after the failure
  };
  // The first two rows fail while a text is parsed, the width before the height. In the last two
  // both sizes parse and the proportion fails: 1280 / 0 is a division by zero, 0 / 0 an invalid
  // operation.
  const Case cases[] = {
      {"abc", "800", "'abc' is not a valid integer value", 1280},
      {"1000", "x1", "'x1' is not a valid integer value", 1000},  // the width was taken already
      {"1280", "0", "Floating point division by zero", 1280},
      {"0", "0", "Invalid floating point operation", 0},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Cleared before the edits are filled, so the comparison below also shows that setText adds no
    // message of its own.
    w.services.Errors.clear();
    f.State.OutputWidth = 1280;
    // One photo is in the list, so 7 cannot be a real count. If it is still there afterwards, the
    // handler stopped before taking the count; a 1 shows that it got that far.
    f.State.PhotoCount = 7;
    f.Edit3->setText(c.width);
    f.Edit4->setText(c.height);
    // No item selected: the edits are read as they are.
    f.ComboBox1->setEditText(QString("no such preset %1").arg(++round));
    QCOMPARE(w.services.Errors, QStringList{c.message});
    QCOMPARE(f.State.OutputWidth, c.outputWidth);
    // A failure must leave the frame where the import put it and the typed text as it was, so the
    // user can correct it.
    QCOMPARE(f.Shape4->geometry(), placed);
    QCOMPARE(f.Edit3->text(), c.width);
    // The count is taken only once both sizes have parsed.
    QCOMPARE(f.State.PhotoCount, c.message.contains("integer") ? 7 : 1);
  }
}

// Covers the height proposed from the photo's proportions while a width is typed, and what happens
// when the text is no number.
void MainWindowTest::WidthRuleWhileTyping() {
  Window w;
  TForm1& f = *w.form;
  // Before the first import typing in the width leaves the height alone.
  f.Edit3->clear();
  QTest::keyClicks(f.Edit3, "999");
  QCOMPARE(f.Edit4->text(), QString("800"));

  const auto dir = vyrn::test::ScratchDir("width-rule");
  w.Import({vyrn::test::WriteBmp(dir / "photo.bmp", 1600, 1200, 1)});
  // Emptying the box from code shows no message, although an empty text is no integer: the error
  // list further down holds only the two typed cases.
  f.Edit3->clear();
  QTest::keyClicks(f.Edit3, "1280");
  // The photo is 1600 x 1200, so the proposal is 1280 x 1200 / 1600 = 960.
  QCOMPARE(f.Edit4->text(), QString("960"));
  QCOMPARE(f.State.OutputHeight, 800);  // the rule changes only the box
  // Every key that changes the text into no integer shows the message; keys that change nothing
  // show none. The height keeps its text.
  QTest::keyClicks(f.Edit3, "a");
  // Moves the cursor between the 0 and the a, so Backspace turns "1280a" into "128a". The arrow
  // key changes no text, which is why three keys give two messages.
  QTest::keyClick(f.Edit3, Qt::Key_Left);
  QTest::keyClick(f.Edit3, Qt::Key_Backspace);
  QCOMPARE(w.services.Errors,
           QStringList({"'1280a' is not a valid integer value", "'128a' is not a valid integer value"}));
  QCOMPARE(f.Edit4->text(), QString("960"));
}

// Supplies the main function that creates the application object and runs the test slots. The moc
// file is included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
