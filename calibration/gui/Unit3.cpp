#include "calibration/gui/Unit3.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <new>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "calibration/TestPattern.h"
#include "calibration/gui/StepArrows.h"
#include "common/Arith.h"

namespace {

QFont PixelFont(const QStringList& families, int pixels, QFont::Weight weight) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QAction* AddShortcut(QWidget* window, const char* name, const char* text, Qt::Key key) {
  auto* action = new QAction(QString::fromUtf8(text), window);
  action->setObjectName(name);
  action->setShortcut(QKeySequence(key));
  action->setShortcutContext(Qt::WindowShortcut);
  window->addAction(action);
  return action;
}

}  // namespace

TForm3::TForm3(TForm1& owner) : QWidget(&owner, Qt::Window), main_(owner) {
  setWindowTitle("Test screen");
  resize(870, 500);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(PixelFont({"Arial Black", "DejaVu Sans"}, 48, QFont::Black));

  // Created in tab order.
  Edit5 = new QLineEdit(QLocale().toString(12000), this);
  Edit5->setObjectName("Edit5");
  Edit5->setGeometry(112, 156, 185, 76);
  Edit5->setReadOnly(true);
  Edit5->setToolTip("屏幕匹配数值");

  BitBtn1 = new QPushButton("开始", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(112, 40, 185, 89);
  BitBtn1->setFont(PixelFont({"SimHei", "WenQuanYi Zen Hei", "Noto Sans CJK SC"}, 48, QFont::Normal));
  BitBtn1->setDefault(true);

  UpDown1 = new StepArrows(this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setGeometry(297, 156, 72, 76);
  UpDown1->setToolTip("调整屏幕匹配数值");
  UpDown1->SetRange(500, 32766);
  UpDown1->SetIncrement(100);
  UpDown1->SetPosition(12000);
  UpDown1->SetBuddy(Edit5);

  Edit1 = new QLineEdit("100", this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(632, 160, 121, 76);
  Edit1->setToolTip("调节幅度");
  // The increment changes only through its keys and buttons; the box shows it.
  Edit1->setReadOnly(true);

  CheckBox1 = new QCheckBox("Trunc", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(128, 368, 193, 57);
  CheckBox1->hide();

  BitBtn2 = new QPushButton("+", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(760, 144, 75, 57);
  BitBtn2->setToolTip("增加调整幅度");

  BitBtn3 = new QPushButton("-", this);
  BitBtn3->setObjectName("BitBtn3");
  BitBtn3->setGeometry(760, 208, 73, 57);
  BitBtn3->setToolTip("减小调整幅度");

  BitBtn4 = new QPushButton("&Flip", this);
  BitBtn4->setObjectName("BitBtn4");
  BitBtn4->setGeometry(128, 256, 185, 105);
  BitBtn4->hide();

  Label2 = new QLabel("增幅：", this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(472, 168, 144, 68);
  Label2->setAutoFillBackground(true);  // readable over the pattern

  Create2 = AddShortcut(this, "Create2", "&Create", Qt::Key_F9);
  Flip1 = AddShortcut(this, "Flip1", "&Flip", Qt::Key_F10);
  N1 = AddShortcut(this, "N1", "up", Qt::Key_F4);
  N2 = AddShortcut(this, "N2", "down", Qt::Key_F5);

  auto wire = [this](auto* sender, auto signal, void (TForm3::*handler)()) {
    connect(sender, signal, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  };
  wire(BitBtn1, &QPushButton::clicked, &TForm3::BitBtn1Click);
  wire(CheckBox1, &QCheckBox::clicked, &TForm3::BitBtn1Click);
  wire(UpDown1, &StepArrows::Clicked, &TForm3::UpDown1Click);
  wire(BitBtn2, &QPushButton::clicked, &TForm3::BitBtn2Click);
  wire(BitBtn3, &QPushButton::clicked, &TForm3::BitBtn3Click);
  wire(BitBtn4, &QPushButton::clicked, &TForm3::BitBtn4Click);
  wire(Create2, &QAction::triggered, &TForm3::BitBtn1Click);
  wire(Flip1, &QAction::triggered, &TForm3::BitBtn4Click);
  wire(N1, &QAction::triggered, &TForm3::BitBtn2Click);
  wire(N2, &QAction::triggered, &TForm3::BitBtn3Click);

  // The window sees every key typed in any of its controls first, and keeps clicks on the label
  // from counting as clicks on its own surface.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool TForm3::Run(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::bad_alloc&) {
    main_.Services->ShowError(this, "Out of memory");
    return false;
  } catch (const std::exception& e) {
    main_.Services->ShowError(this, QString::fromStdString(e.what()));
    return false;
  }
}

void TForm3::BitBtn1Click() {
  vyrn::BusyCursor busy(*main_.Services);
  const QRect screen = main_.Services->PrimaryScreenPixels();
  DrawInputs in;
  in.W = screen.width();
  in.H = screen.height();
  in.P = UpDown1->Position();
  in.AngleValue = main_.State.AngleValue;
  in.Flip = main_.CheckBox5->isChecked();
  in.HardEdge = CheckBox1->isChecked();
  const vyrn::Picture picture = vyrn::BuildTestPattern(in.W, in.H, static_cast<std::int16_t>(in.P),
                                                       in.AngleValue, in.Flip, in.HardEdge);
  // The pattern is as large as the screen in physical pixels; drawn with the window's device pixel
  // ratio, one pattern pixel lands on one physical pixel even on a scaled desktop, which is what
  // the lens sheet is matched against. The window keeps it to repaint it when it is uncovered.
  QImage image = vyrn::ToQImage(picture);
  image.setDevicePixelRatio(devicePixelRatioF());
  pattern_ = std::move(image);
  lastDraw_ = in;
  ++drawCount_;
  repaint();
}

void TForm3::UpDown1Click() { BitBtn1Click(); }

void TForm3::SetIncrement(std::int64_t increment) {
  UpDown1->SetIncrement(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(increment, 1, std::numeric_limits<std::int32_t>::max())));
  const QString text = QString::number(UpDown1->Increment());
  // The window's face while the number fits the box, a smaller one for longer numbers: every
  // digit stays in view.
  const QMargins margins = Edit1->textMargins();
  const int room = Edit1->contentsRect().width() - margins.left() - margins.right() - 5;
  QFont face = font();
  for (int pixels = face.pixelSize(); pixels > 6; --pixels) {
    face.setPixelSize(pixels);
    if (QFontMetrics(face).horizontalAdvance(text) <= room) break;
  }
  Edit1->setFont(face);
  Edit1->setText(text);
  Edit1->setCursorPosition(0);
}

void TForm3::BitBtn2Click() {
  SetIncrement(std::min<std::int64_t>(std::int64_t{UpDown1->Increment()} * 2, 800));
}

void TForm3::BitBtn3Click() { SetIncrement(vyrn::Round(vyrn::Ext(UpDown1->Increment()) / 2)); }

void TForm3::BitBtn4Click() {
  main_.CheckBox5->setChecked(!main_.CheckBox5->isChecked());
  BitBtn1Click();
}

void TForm3::FormKeyPress(QChar key) {
  std::int64_t increment = UpDown1->Increment();
  if (key == u'=' && increment <= std::numeric_limits<std::int32_t>::max() / 2) increment *= 2;
  if (key == u'-') increment = vyrn::Round(vyrn::Ext(increment) / 2);
  SetIncrement(increment);
}

void TForm3::FormClick() { close(); }

void TForm3::FormClose() {
  // A Scale value the user typed and did not step here stays as typed, also one outside the range
  // of P.
  if (UpDown1->Stepped()) main_.ComboBox2->setCurrentText(QString::number(UpDown1->Position()));
}

void TForm3::paintEvent(QPaintEvent*) {
  if (pattern_.isNull()) return;
  if (pattern_.devicePixelRatio() != devicePixelRatioF()) pattern_.setDevicePixelRatio(devicePixelRatioF());
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), pattern_);
}

void TForm3::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

void TForm3::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) Run([this] { FormClick(); });
}

void TForm3::closeEvent(QCloseEvent* event) {
  Run([this] { FormClose(); });
  QWidget::closeEvent(event);
}

bool TForm3::PreviewKey(QObject* target, QKeyEvent* key) {
  if (key->text().isEmpty()) return false;
  Run([&] { FormKeyPress(key->text().at(0)); });
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // Enter clicks the button with the focus, else the default button.
    auto* button = qobject_cast<QPushButton*>(target);
    (button ? button : BitBtn1)->click();
    return true;
  }
  return false;  // the key goes on to the control with the focus
}

void TForm3::keyPressEvent(QKeyEvent* event) {
  // Keys reach the window itself only when no control has the focus; keys that a control
  // passed on have been seen by the filter already.
  const QWidget* focus = focusWidget();
  if ((focus == nullptr || focus == this) && PreviewKey(this, event)) return;
  QWidget::keyPressEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (PreviewKey(watched, static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (watched == Label2) return true;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- the main window's Test button ---------------------------------------------------------------

void TForm1::BitBtn9Click() {
  auto* form = new TForm3(*this);
  Form3 = form;
  // The window with its frame fills the work area: the frame's size is known once it is shown.
  const QRect work = Services->WorkArea();
  form->setGeometry(work);
  form->show();
  const QRect frame = form->frameGeometry(), client = form->geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  if (!margins.isNull()) form->setGeometry(work.marginsRemoved(margins));
  // A failed conversion leaves the window open at 12000 (the error box comes from the caller).
  const QString text = ComboBox2->currentText();
  const std::int32_t value = vyrn::ParseInt(text.toStdString());
  form->UpDown1->SetPosition(value);
  // The Scale text as it stands, also for a value outside the range of P: the first step shows
  // the limit it came to.
  form->Edit5->setText(text);
}
