// The main window: its controls with their captions, fonts, hints and defaults, the wiring of
// every event to its handler, start-up and shutdown, and the decorative picture swap.
#include "align/gui/AlignController.h"
#include "app/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Artwork.h"
#include "output/gui/VideoPlayer.h"
#include "app/Controls.h"
#include "app/Unit2.h"
#include "common/Arith.h"
#include "framing/Framing.h"
#include "photos/PictureLoading.h"
#include "photos/gui/PhotoEntryDelegate.h"

namespace {

using vyrn::CjkFont;
using vyrn::HeavyFont;
using vyrn::PlainFont;

constexpr int kPanelWidth = 585;
constexpr int kProgressHeight = 27;
constexpr int kStatusHeight = 31;
constexpr int kPhotoAreaBorder = 2;

// Items of a list or drop-down drawn at a fixed height.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }

 private:
  int height_;
};

// Enter and Space press a button that has the focus, as on any desktop; the window has no default
// button, so Enter elsewhere presses none (the hidden merge button must never answer it).
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* b = new QPushButton(caption, parent);
  b->setGeometry(geometry);
  b->setAutoDefault(true);
  b->setDefault(false);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* l = new QLabel(caption, parent);
  l->setGeometry(geometry);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

vyrn::ValueBox* MakeCombo(QWidget* parent, const QStringList& items, int selected, const QRect& geometry,
                          int itemHeight) {
  auto* c = new vyrn::ValueBox(parent);
  c->setInsertPolicy(QComboBox::NoInsert);
  // What is typed stays as typed: no inline completion turns a beginning into an item.
  c->setCompleter(nullptr);
  c->addItems(items);
  c->setCurrentIndex(selected);
  c->setGeometry(geometry);
  if (itemHeight > 0) c->setItemDelegate(new FixedHeightDelegate(itemHeight, c));
  return c;
}

// A hint the control carries but does not show.
void SetHiddenHint(QWidget* w, const QString& hint) { w->setProperty("hint", hint); }

}  // namespace

TForm1::TForm1(vyrn::WindowServices& services, QWidget* parent) : QWidget(parent), Services(&services) {
  BuildControls();
  Aligner = new vyrn::AlignController(*this);
  WireHandlers();
  resize(1264, 731);
  LayOut();
  RunHandler([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // A size box with the focus loses it while the window goes, and would commit its text to a
  // window that is no longer there.
  for (QLineEdit* box : {Edit3, Edit4}) disconnect(box, nullptr, this, nullptr);
}

void TForm1::BuildControls() {
  setWindowTitle("Vyrn Movra Merger 23");
  setWindowIcon(QIcon(QPixmap::fromImage(vyrn::artwork::WindowIcon())));
  setFont(HeavyFont(32));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  QToolTip::setFont(CjkFont(14));

  // ---- regions ----
  // The panel keeps its size; where the window is too short for it, its region scrolls, so every
  // control stays reachable on a small screen.
  PanelArea = new QScrollArea(this);
  PanelArea->setFrameShape(QFrame::NoFrame);
  PanelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PanelArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  PanelArea->setWidgetResizable(true);
  PanelArea->viewport()->setBackgroundRole(QPalette::Button);
  Panel1 = new vyrn::ClickPanel;
  Panel1->setBackgroundRole(QPalette::Button);
  Panel1->setAutoFillBackground(true);
  PanelArea->setWidget(Panel1);  // before its controls are made, so that they take the window's font
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setLineWidth(kPhotoAreaBorder);
  ScrollBox1 = frame;
  // Qt paints every widget through a back buffer, so the photo area is double-buffered already.
  PhotoArea = new QWidget(ScrollBox1);
  QPalette grey = PhotoArea->palette();
  grey.setColor(QPalette::Window, QColor(128, 128, 128));
  PhotoArea->setPalette(grey);
  PhotoArea->setBackgroundRole(QPalette::Window);  // not the window's button face it would inherit
  PhotoArea->setAutoFillBackground(true);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setFont(PlainFont(12));
  const int panelWidths[3] = {200, 400, 250};
  const char* panelTexts[3] = {"(c) Vyrn", "     Photo size", "Vyrn Merger"};
  for (int i = 0; i < 3; ++i) {
    StatusPanel[i] = new QLabel(panelTexts[i], StatusBar1);
    StatusPanel[i]->setFixedWidth(panelWidths[i]);
    StatusPanel[i]->setAlignment(Qt::AlignCenter);
    StatusPanel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Centred text keeps its leading blanks.
    StatusPanel[i]->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusPanel[i]);
  }

  // ---- photo area ----
  Image1 = new vyrn::PictureView(PhotoArea);
  Image1->SetFit(vyrn::PictureView::Fit::CentreShrink);
  Image1->SetImage(vyrn::artwork::SamplePicture());
  Image1->setToolTip(QString::fromUtf8("合成后单击全屏预览立体效果"));
  Shape4 = new vyrn::ShapeWidget(PhotoArea);
  Shape4->SetPen(QPen(Qt::red, 1));
  Shape4->SetBrush(Qt::NoBrush);
  Shape4->setCursor(Qt::SizeAllCursor);
  Shape4->setGeometry(104, 168, 481, 257);
  Shape4->raise();
  BitBtn11 = MakeButton(PhotoArea, "Front", QRect(304, 8, 57, 25));
  BitBtn11->setFont(PlainFont(12));
  QPalette red = BitBtn11->palette();
  red.setColor(QPalette::ButtonText, Qt::red);
  BitBtn11->setPalette(red);

  // ---- control panel, visible ----
  QWidget* p = Panel1;
  Label6 = MakeLabel(p, "Import RGB mode only", QRect(192, 8, 305, 25));
  Label6->setFont(HeavyFont(16));
  Button1 = MakeButton(p, "&Ad", QRect(32, 52, 80, 36));
  Button1->setToolTip(QString::fromUtf8("导入系列图"));
  ListBox1 = new QListWidget(p);
  ListBox1->setGeometry(136, 38, 369, 315);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox1->setFont(PlainFont(16));
  ListBox1->setItemDelegate(new vyrn::PhotoEntryDelegate(20, ListBox1));
  ListBox1->setTextElideMode(Qt::ElideMiddle);
  BitBtn3 = MakeButton(p, "&Cl", QRect(32, 132, 80, 36));
  BitBtn3->setToolTip(QString::fromUtf8("清空"));
  BitBtn5 = MakeButton(p, "&Rv", QRect(32, 197, 80, 36));
  BitBtn5->setToolTip(QString::fromUtf8("反序"));
  Label3 = MakeLabel(p, "Photo count:", QRect(32, 370, 145, 39));
  Label3->setFont(HeavyFont(16));
  Label3->setToolTip(QString::fromUtf8("序列图数量"));
  Label4 = MakeLabel(p, "0", QRect(184, 370, 49, 31));
  Label4->setFont(HeavyFont(16));
  Image4 = new vyrn::PictureView(p);
  Image4->setGeometry(272, 376, 120, 179);
  Image4->SetImage(vyrn::artwork::DecorativePictureA());
  Image4->SetTransparent(true);
  Image3 = new vyrn::PictureView(p);
  Image3->setGeometry(272, 376, 120, 179);
  Image3->SetImage(vyrn::artwork::DecorativePictureB());
  Image3->SetTransparent(true);
  Image3->hide();
  BitBtn7 = MakeButton(p, "&PreView", QRect(400, 376, 153, 73));
  BitBtn7->setToolTip(QString::fromUtf8("预览"));
  BitBtn10 = MakeButton(p, "&Merge", QRect(400, 456, 153, 65));
  BitBtn10->setToolTip(QString::fromUtf8("合并"));
  BitBtn8 = MakeButton(p, "&Save", QRect(400, 528, 153, 73));
  BitBtn8->setToolTip(QString::fromUtf8("存盘"));

  GroupBox1 = new QGroupBox("Output Size ", p);
  GroupBox1->setGeometry(32, 408, 233, 153);
  GroupBox1->setFont(HeavyFont(16));
  // Its contents have no hint of their own and show this one (Qt hands tooltips to the parent).
  GroupBox1->setToolTip(QString::fromUtf8("屏幕尺寸"));
  QStringList presets;
  for (const vyrn::SizePreset& preset : vyrn::kSizePresets) presets << preset.Label;
  ComboBox1 = MakeCombo(GroupBox1, presets, 3, QRect(24, 32, 153, 31), 0);
  CheckBox1 = new QCheckBox("W:", GroupBox1);
  CheckBox1->setGeometry(24, 82, 57, 17);
  CheckBox1->setChecked(true);
  Edit3 = new QLineEdit("1280", GroupBox1);
  Edit3->setGeometry(88, 72, 65, 31);
  Edit3->setToolTip(QString::fromUtf8("LCD 横向宽度像素"));
  Label7 = MakeLabel(GroupBox1, "pixels", QRect(165, 76, 53, 23));
  CheckBox2 = new QCheckBox("H:", GroupBox1);
  CheckBox2->setGeometry(24, 114, 57, 17);
  Edit4 = new QLineEdit("800", GroupBox1);
  Edit4->setGeometry(88, 104, 65, 31);
  Label1 = MakeLabel(GroupBox1, "pixels", QRect(165, 108, 53, 23));

  BitBtn9 = MakeButton(p, "&Test", QRect(248, 576, 97, 57));
  BitBtn9->setToolTip(QString::fromUtf8("屏幕测试"));
  Label2 = MakeLabel(p, "Scale:", QRect(32, 592, 55, 23));
  Label2->setFont(HeavyFont(16));
  ComboBox2 = MakeCombo(p,
                        {"10590", "11436", "8000", "12792", "12800", "13308", "13050", "13530", "15984",
                         "11520", "11586", "12870"},
                        2, QRect(104, 576, 129, 53), 45);
  ComboBox2->setToolTip(QString::fromUtf8("LCD参数"));
  Label8 = MakeLabel(p, "Angle:", QRect(32, 640, 55, 23));
  Label8->setFont(HeavyFont(16));
  ComboBox3 = MakeCombo(p, {"3", "4", "4.5", "5", "6", "7", "8", "9"}, 3, QRect(104, 632, 129, 53), 45);
  ComboBox3->setToolTip(QString::fromUtf8("光栅方向"));
  // Every item fits its box with the face the desktop has (a stand-in is often wider); the Scale
  // box also takes any five-digit value the test screen hands back.
  QStringList scaleTexts;
  for (int i = 0; i < ComboBox2->count(); ++i) scaleTexts << ComboBox2->itemText(i);
  for (char d = '0'; d <= '9'; ++d) scaleTexts << QString(5, QChar(d));
  ComboBox2->FitFontTo(scaleTexts);
  for (vyrn::ValueBox* box : {ComboBox1, ComboBox3}) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    box->FitFontTo(texts);
  }

  for (QPushButton* b : {BitBtn3, BitBtn5, BitBtn7, BitBtn10, BitBtn8}) b->setEnabled(false);

  // ---- control panel, hidden ----
  BitBtn1 = MakeButton(p, "&Up", QRect(32, 264, 75, 25));
  BitBtn2 = MakeButton(p, "&Dn", QRect(32, 231, 75, 25));
  BitBtn4 = MakeButton(p, "-", QRect(32, 210, 75, 25));
  BitBtn4->setFont(PlainFont(32));
  SetHiddenHint(BitBtn4, QString::fromUtf8("删除当前图"));
  Image2 = new vyrn::PictureView(p);
  Image2->setGeometry(352, 616, 220, 46);
  Image2->SetImage(vyrn::artwork::BannerPicture());
  Shape3 = new vyrn::ShapeWidget(p);
  Shape3->setGeometry(280, 640, 65, 49);
  Shape3->SetBrush(QBrush(Qt::black, Qt::BDiagPattern));
  Shape3->setEnabled(false);
  CheckBox5 = new QCheckBox(p);
  CheckBox5->setGeometry(248, 640, 17, 17);
  GroupBox2 = new QGroupBox("Mode", p);
  GroupBox2->setGeometry(336, 680, 217, 57);
  RadioButton1 = new QRadioButton("vyrn", GroupBox2);
  RadioButton1->setGeometry(24, 24, 17, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton("trel", GroupBox2);
  RadioButton2->setGeometry(128, 24, 17, 17);
  Shape1 = new vyrn::ShapeWidget(GroupBox2);
  Shape1->setGeometry(48, 16, 57, 33);
  Shape1->SetPen(Qt::NoPen);
  Shape1->SetBrush(QBrush(Qt::black, Qt::FDiagPattern));
  Shape2 = new vyrn::ShapeWidget(GroupBox2);
  Shape2->setGeometry(152, 16, 57, 33);
  Shape2->SetPen(Qt::NoPen);
  Shape2->SetBrush(QBrush(Qt::black, Qt::HorPattern));
  CheckBox4 = new QCheckBox("Export Gif", p);
  CheckBox4->setGeometry(320, 688, 145, 17);
  CheckBox4->setFont(HeavyFont(16));
  CheckBox3 = new QCheckBox("Trunc", p);
  CheckBox3->setGeometry(-48, 680, 97, 17);
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn1, BitBtn2, BitBtn4, Image2, Shape3, CheckBox5,
                                                    GroupBox2, CheckBox4, CheckBox3})
    w->hide();
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn4}) b->setEnabled(false);

  // ---- window level, hidden ----
  // The panel is as tall as its lowest visible control needs.
  int panelHeight = 0;
  for (QWidget* child : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isHidden()) panelHeight = std::max(panelHeight, child->geometry().bottom() + 1);
  Panel1->setMinimumHeight(panelHeight);

  Button2 = MakeButton(this, "Save", QRect(680, 628, 75, 25));
  Button3 = MakeButton(this, "Save Rotate", QRect(656, 616, 75, 25));
  Button4 = MakeButton(this, QString::fromUtf8("旋?90度"), QRect(744, 464, 75, 25));
  Button5 = MakeButton(this, QString::fromUtf8("斜向9度合并存?"), QRect(744, 392, 75, 25));
  Button6 = MakeButton(this, QString::fromUtf8("?存（?）"), QRect(776, 464, 75, 25));
  for (QPushButton* b : {Button4, Button5, Button6}) b->setFont(CjkFont(12));
  BitBtn6 = MakeButton(this, "Save GIF", QRect(808, 624, 75, 25));
  crop = MakeButton(this, "crop", QRect(424, 656, 75, 25));
  for (QPushButton* b : {Button2, Button3, Button4, Button5, Button6, BitBtn6, crop}) b->hide();
  // Hidden, and the merge button of all must never answer Enter.
  for (QPushButton* b :
       {BitBtn1, BitBtn2, BitBtn4, Button2, Button3, Button4, Button5, Button6, BitBtn6, crop})
    b->setAutoDefault(false);
  Button2->setEnabled(false);
  Button3->setEnabled(false);

  // ---- components without a visible form ----
  OpenDialog1.FileName = "Quorb.bmp";
  // The first filter is the one offered at the start; the others list the kinds read besides.
  // Qt's own dialog (WindowServices.cpp) matches the patterns in any letter case.
  OpenDialog1.Filter =
      "bmp;jpg (*.bmp *.jpg *.jpeg);;jfif;jpe (*.jfif *.jpe);;gif (*.gif);;png (*.png);;"
      "heic;heif;avif (*.heic *.heif *.avif);;mpo (*.mpo);;"
      "All pictures (*.bmp *.jpg *.jpeg *.jfif *.jpe *.gif *.png *.heic *.heif *.avif *.mpo);;"
      "3D videos (*.mp4 *.mkv *.mov *.avi *.webm *.m4v *.ts)";
  OpenDialog1.MultiSelect = true;
  OpenDialog1.AcceptTypedNames = true;
  SaveDialog1.FileName = "jpg3d.jpg";
  SaveDialog1.Filter = "jpg (*.jpg)";
  SaveDialog1.DefaultSuffix = "jpg";
  SaveDialog2.FileName = "bmp3D.bmp";
  SaveDialog2.Filter = "bmp (*.bmp)";
  SaveDialog2.DefaultSuffix = "bmp";
  SaveDialog2.ConfirmOverwrite = false;
  GifDialog.FileName = "views.gif";  // in the pictures folder until a GIF has been saved
  GifDialog.Filter = "gif (*.gif)";
  GifDialog.DefaultSuffix = "gif";
  GifDialog.ConfirmOverwrite = true;

  Timer1 = new QTimer(this);
  Timer1->setInterval(50);
  Timer1->start();
}

void TForm1::WireHandlers() {
  auto on = [this](void (TForm1::*handler)()) {
    return [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
  };
  connect(Panel1, &vyrn::ClickPanel::clicked, this, on(&TForm1::Panel1Click));
  connect(Button1, &QPushButton::clicked, this, on(&TForm1::Button1Click));
  connect(BitBtn3, &QPushButton::clicked, this, on(&TForm1::BitBtn3Click));
  connect(BitBtn5, &QPushButton::clicked, this, on(&TForm1::BitBtn5Click));
  connect(BitBtn1, &QPushButton::clicked, this, on(&TForm1::BitBtn1Click));
  connect(BitBtn2, &QPushButton::clicked, this, on(&TForm1::BitBtn2Click));
  connect(BitBtn4, &QPushButton::clicked, this, on(&TForm1::BitBtn4Click));

  // The list's click answers every selection change made with the mouse or the keyboard, and a
  // click on an entry that was selected already; the commands that select entries themselves block
  // the list's signals while they do.
  ListBox1->viewport()->installEventFilter(this);
  ListBox1->installEventFilter(this);
  connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
    if (listMouseDown_) {
      listSelectedWithMouse_ = true;
      return;
    }
    // Select-all (Ctrl+A) after Rv or Cl, or with the focus from a click below the entries, leaves
    // no entry current: the first selected one becomes current, so there is a photo to show.
    if (ListBox1->currentRow() < 0) {
      const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
      if (selected.isEmpty()) return;
      int first = ListBox1->count();
      for (QListWidgetItem* item : selected) first = std::min(first, ListBox1->row(item));
      const QSignalBlocker quiet(ListBox1);
      ListBox1->setCurrentRow(first, QItemSelectionModel::NoUpdate);
    }
    RunHandler([this] { ListBox1Click(); });
  });
  connect(ListBox1, &QListWidget::clicked, this, [this] {
    listSelectedWithMouse_ = false;
    RunHandler([this] { ListBox1Click(); });
  });

  connect(Shape4, &vyrn::ShapeWidget::mouseDown, this, [this](Qt::MouseButton b, int x, int y) {
    if (b == Qt::LeftButton) {
      framePressed_ = true;
      framePressPos_ = Shape4->pos();
    }
    RunHandler([&] { Shape4MouseDown(b, x, y); });
  });
  connect(Shape4, &vyrn::ShapeWidget::mouseMove, this,
          [this](int x, int y) { RunHandler([&] { Shape4MouseMove(x, y); }); });
  connect(Shape4, &vyrn::ShapeWidget::mouseUp, this, [this](Qt::MouseButton b, int x, int y) {
    RunHandler([&] { Shape4MouseUp(b, x, y); });
    // The frame covers most of the merged picture: a left click on it that did not move it is a
    // click on the picture, which opens the full-screen view.
    const bool click = framePressed_ && b == Qt::LeftButton && Shape4->pos() == framePressPos_ &&
                       Shape4->rect().contains(x, y);
    if (b == Qt::LeftButton) framePressed_ = false;
    if (click && MergedOnView()) RunHandler([this] { Image1Click(); });
  });
  // The width rule answers a key release only when the user changed the width's text with it: a
  // Tab into the box, or Enter and Escape that closed a dialog or an error box, change nothing.
  Edit3->installEventFilter(this);
  connect(Edit3, &QLineEdit::textEdited, this, [this] { edit3Edited_ = true; });
  // A size typed in W or H takes effect once committed: Enter, or the focus leaving the box.
  connect(Edit3, &QLineEdit::editingFinished, this, on(&TForm1::OutputSizeCommitted));
  connect(Edit4, &QLineEdit::editingFinished, this, on(&TForm1::OutputSizeCommitted));
  connect(ComboBox1, &QComboBox::currentTextChanged, this, on(&TForm1::ComboBox1Change));
  // A size typed into the preset box: Enter, or the focus leaving it with a text not yet handled.
  // Both wait for the event loop: the box hands an Enter on to its text a second time, which must
  // not give a second message, and an error box must not open in the middle of a focus change. A
  // window that lost the focus to another has nothing to say.
  auto* sizeEntered = new QTimer(this);
  auto* sizeLeft = new QTimer(this);
  for (QTimer* t : {sizeEntered, sizeLeft}) {
    t->setSingleShot(true);
    t->setInterval(0);
  }
  connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, sizeEntered, qOverload<>(&QTimer::start));
  connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, sizeLeft, qOverload<>(&QTimer::start));
  connect(sizeEntered, &QTimer::timeout, this, on(&TForm1::ComboBox1SizeTyped));
  connect(sizeLeft, &QTimer::timeout, this, [this] {
    if (ComboBox1->currentText() == sizeBoxHandled_ || ComboBox1->hasFocus() || !isActiveWindow()) return;
    RunHandler([this] { ComboBox1SizeTyped(); });
  });
  // Choosing the item shown already places the frame anew too: the way to centre it again.
  connect(ComboBox1, &vyrn::ValueBox::itemChosenAgain, this, on(&TForm1::ComboBox1Change));
  connect(crop, &QPushButton::clicked, this, on(&TForm1::cropClick));

  connect(BitBtn10, &QPushButton::clicked, this, on(&TForm1::Button2Click));
  connect(Button2, &QPushButton::clicked, this, on(&TForm1::Button2Click));
  connect(ComboBox3, &QComboBox::currentTextChanged, this, on(&TForm1::ComboBox3Change));
  connect(CheckBox3, &QCheckBox::clicked, this, on(&TForm1::BitBtn10Click));

  connect(BitBtn9, &QPushButton::clicked, this, on(&TForm1::BitBtn9Click));
  connect(BitBtn7, &QPushButton::clicked, this, on(&TForm1::BitBtn7Click));
  connect(Timer1, &QTimer::timeout, this, on(&TForm1::Timer1Timer));
  connect(Image1, &vyrn::PictureView::clicked, this, on(&TForm1::Image1Click));
  connect(BitBtn8, &QPushButton::clicked, this, on(&TForm1::BitBtn8Click));
  connect(Button4, &QPushButton::clicked, this, on(&TForm1::Button4Click));
  connect(BitBtn6, &QPushButton::clicked, this, on(&TForm1::BitBtn6Click));
  connect(Shape1, &vyrn::ShapeWidget::mouseUp, this,
          [this](Qt::MouseButton b, int x, int y) { RunHandler([&] { Shape1MouseUp(b, x, y); }); });
  connect(Shape2, &vyrn::ShapeWidget::mouseUp, this,
          [this](Qt::MouseButton b, int x, int y) { RunHandler([&] { Shape2MouseUp(b, x, y); }); });
  connect(Image4, &vyrn::PictureView::clicked, this, on(&TForm1::Image4Click));
  connect(Image3, &vyrn::PictureView::clicked, this, on(&TForm1::Image3Click));
}

void TForm1::LayOut() {
  const int w = width(), h = height();
  const int top = h - kStatusHeight - kProgressHeight;
  PanelArea->setGeometry(0, 0, kPanelWidth, top);
  ScrollBox1->setGeometry(kPanelWidth, 0, w - kPanelWidth, top);
  PhotoArea->setGeometry(static_cast<QFrame*>(ScrollBox1)->contentsRect());
  // The photo view fills the photo area.
  const QSize before = Image1->size();
  Image1->setGeometry(PhotoArea->rect());
  if (Image1->size() != before) RefitToPhotoArea();
  ProgressBar1->setGeometry(0, top, w, kProgressHeight);
  StatusBar1->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// ---- start-up and shutdown ----------------------------------------------------------------------

namespace {

// mkdir -p with the mode the XDG folders want for what it creates (0700); errno tells why not.
bool MakeFolderWithParents(const std::string& folder) {
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0) {
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    } else if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if (at == std::string::npos) return true;
  }
}

}  // namespace

void TForm1::FormCreate() {
  const std::string programFolder = QFile::encodeName(Services->ProgramFolder()).toStdString();
  State.WorkFolder = programFolder + "/vyrn";
  struct stat st {};
  // The batch tool `vyrn` ships beside the program, so in the usual layout the work folder's name
  // is taken by a file. The folder then moves to "vyrn.work" instead of failing at every start.
  if (::stat(State.WorkFolder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    State.WorkFolder = programFolder + "/vyrn.work";
  if (::stat(State.WorkFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (Services->FolderReadOnly(Services->ProgramFolder())) {
      // An installed program's folder (/usr/bin) is not the user's to write: the work folder
      // then lives in the user's cache folder, which may not exist yet either.
      State.WorkFolder = QFile::encodeName(Services->UserCacheFolder()).toStdString() + "/vyrn-merger";
      if (!MakeFolderWithParents(State.WorkFolder))
        ReportError(
            vyrn::Error("Cannot create folder \"" + State.WorkFolder + "\". " + std::strerror(errno)));
    } else if (::mkdir(State.WorkFolder.c_str(), 0777) != 0) {
      // One level only: the program's folder is there. A failure is reported and start-up goes
      // on, since nothing else depends on the folder.
      ReportError(vyrn::Error("Cannot create folder \"" + State.WorkFolder + "\". " + std::strerror(errno)));
    }
  }
  State.StopFlag = 1;
  State.AngleValue = vyrn::AngleValueFromText(ComboBox3->currentText().toStdString());
  State.OutputWidth = vyrn::ParseInt(Edit3->text().toStdString());
  State.OutputHeight = vyrn::ParseInt(Edit4->text().toStdString());
  State.WorkPicture = vyrn::Picture();
}

void TForm1::FormClose() {
  State.StopFlag = 1;
  State.WorkPicture.Release();
  // Numbered work files of the last merge; whatever cannot be deleted is passed over.
  for (std::int32_t i = 1; i <= State.PhotoCount; ++i)
    ::unlink((State.WorkFolder + "/x" + std::to_string(i) + ".gjs").c_str());
  delete Form2;
  Form2 = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (PreviewRunning > 0) {
    // A preview is pumping events inside its handler: stop it and close once it has returned.
    State.StopFlag = 1;
    PendingClose = true;
    event->ignore();
    return;
  }
  if (!closed_) {
    closed_ = true;
    RunHandler([this] { FormClose(); });
  }
  event->accept();
}

TForm1::PreviewScope::PreviewScope(TForm1& form) : form_(form) { ++form_.PreviewRunning; }

TForm1::PreviewScope::~PreviewScope() {
  if (--form_.PreviewRunning == 0 && form_.PendingClose) {
    form_.PendingClose = false;
    // Queued, so the handler that held the scope has fully returned before the window goes.
    QTimer::singleShot(0, &form_, [f = &form_] { f->close(); });
  }
}

// ---- clicks on the bare window, key releases in Edit3, mouse on the list ------------------------

void TForm1::mousePressEvent(QMouseEvent* event) {
  formPressed_ = event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr;
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      formPressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  formPressed_ = false;
  if (click) RunHandler([this] { FormClick(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit3) {
    if (event->type() == QEvent::KeyRelease && edit3Edited_) {
      edit3Edited_ = false;
      RunHandler([this] { Edit3KeyUp(); });
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      edit3Edited_ = false;
    }
  } else if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
    if (ListKey(static_cast<QKeyEvent*>(event))) return true;
  } else if (watched == ListBox1->viewport()) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      if (!listMouseDown_) listSelectedWithMouse_ = false;
      listMouseDown_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease && listMouseDown_) {
      listMouseDown_ = false;
      // The list's clicked signal follows, but only for a release on the entry pressed. A drag
      // that selected a range ends on another entry: once the release has been handled, the
      // click runs for it if the signal did not.
      const auto* release = static_cast<QMouseEvent*>(event);
      const bool onEntry = ListBox1->indexAt(release->position().toPoint()).isValid();
      QTimer::singleShot(0, this, [this, onEntry] {
        if (!listSelectedWithMouse_ || !onEntry) return;
        listSelectedWithMouse_ = false;
        RunHandler([this] { ListBox1Click(); });
      });
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- decorative pictures ------------------------------------------------------------------------

void TForm1::Image4Click() {
  Image3->show();
  Image4->hide();
}

void TForm1::Image3Click() {
  Image4->show();
  Image3->hide();
}

// ---- helpers ------------------------------------------------------------------------------------

void TForm1::LoadViewPicture(const std::string& path) {
  std::optional<vyrn::Picture> video = vyrn::VideoEntryPicture(*this, QFile::decodeName(QByteArray::fromStdString(path)));
  vyrn::Picture picture =
      video ? std::move(*video) : vyrn::OnFile(path, [&] {
        return Aligner->Active() ? Aligner->ViewPicture(path) : vyrn::LoadViewPictureFile(path);
      });
  Image1->SetPicture(picture);
}

bool TForm1::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const vyrn::FileError& e) {
    QString details = QFile::decodeName(e.Path().c_str());
    if (!e.Detail().empty()) details += "\n" + QString::fromStdString(e.Detail());
    Services->ShowFileError(this, QString::fromStdString(e.what()), details);
  } catch (const vyrn::Error& e) {
    ReportError(e);
  } catch (const std::bad_alloc&) {
    Services->ShowError(this, "Out of memory");
  } catch (const std::exception& e) {
    Services->ShowError(this, QString::fromStdString(e.what()));
  }
  return false;
}

void TForm1::ReportError(const vyrn::Error& error) {
  Services->ShowError(this, QString::fromStdString(error.what()));
}

std::vector<std::string> TForm1::PhotoPaths() const {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(ListBox1->count()));
  for (int i = 0; i < ListBox1->count(); ++i)
    paths.push_back(QFile::encodeName(ListBox1->item(i)->text()).toStdString());
  return paths;
}

bool TForm1::MergedOnView() const { return mergedShown_ != 0 && Image1->Image().cacheKey() == mergedShown_; }

void TForm1::UpdateListButtons() {
  const bool two = ListBox1->count() >= 2;
  Button2->setEnabled(two);
  Button3->setEnabled(two);
}
