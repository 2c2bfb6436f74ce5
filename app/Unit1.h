#pragma once
// The main window: the control panel on the left, the photo area on the right, progress and status
// along the bottom. Every control is a public member named after its kind and number; every
// handler is a public method named after its control and event.
//
// Handler contract: a handler reads its parameters from the controls when it runs and throws
// vyrn::Error (the exact user-facing message) when a step fails; what earlier steps stored stays
// stored. The wiring runs each handler through RunHandler, which shows the message in the standard
// error box of the window services. A handler that calls another directly (the merge calls the GIF
// export) lets that one's failure end it too. Tests call handlers directly to see the exception,
// or through RunHandler / the controls to see the error box.
//
// Handlers live beside the subsystem they drive: the photo list in photos/gui, the framing in
// framing/gui, the merge in interlace/gui, saving, preview, full-screen view and the hidden extras
// in output/gui, the test screen in calibration/gui; start-up, shutdown and the decorative
// pictures here in app/.
#include <QWidget>

#include <functional>
#include <memory>

#include "app/Controls.h"  // the value boxes are members that callers use as QComboBox
#include "app/WindowServices.h"
#include "common/AppState.h"
#include "common/Error.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStatusBar;
class QTimer;

namespace vyrn {
struct VideoEntries;
}
class TForm2;
class TForm3;
class TForm4;

namespace vyrn {
class AlignController;
class ClickPanel;
class PictureView;
class ShapeWidget;
}  // namespace vyrn

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // Builds every control, wires the handlers and runs FormCreate. `services` must outlive the
  // window.
  explicit TForm1(vyrn::WindowServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- shared state ----------------------------------------------------------------------------
  vyrn::AppState State;            // the one application record, owned by the window
  vyrn::WindowServices* Services;  // error box, dialogs, screen, beep, busy cursor

  // The splash (released by FormClose), and the auxiliary windows opened last. TForm3 and TForm4
  // are created with this window as parent (Qt::Window flag), so they go with it.
  TForm2* Form2 = nullptr;
  TForm3* Form3 = nullptr;
  TForm4* Form4 = nullptr;
  // Videos in the photo list and the last one played (output/gui/VideoPlayer.h).
  std::shared_ptr<vyrn::VideoEntries> Videos;

  // Dialog settings, kept for the whole run (a dialog offers the name chosen last).
  vyrn::FileDialogSettings OpenDialog1;
  vyrn::FileDialogSettings SaveDialog1;  // no operation uses it
  vyrn::FileDialogSettings SaveDialog2;
  // The GIF export's save dialog: it starts from the folder and name of the last GIF saved.
  vyrn::FileDialogSettings GifDialog;

  // ---- window-level controls (hidden ones included) ---------------------------------------------
  QScrollArea* PanelArea;      // the control panel's region: scrolls when shorter than the panel
  vyrn::ClickPanel* Panel1;    // control panel, fixed width on the left
  QWidget* ScrollBox1;         // photo area: grey, 2-pixel border, no scroll bars
  QWidget* PhotoArea;          // ScrollBox1's inside: the parent of Image1, Shape4 and
                               // BitBtn11, whose coordinates are photo-area coordinates
  QProgressBar* ProgressBar1;  // 0..100
  QStatusBar* StatusBar1;
  QLabel* StatusPanel[3];  // the status bar's three panels (200, 400, 250 wide)

  // Photo area contents.
  vyrn::PictureView* Image1;  // fills ScrollBox1's inside
  vyrn::ShapeWidget* Shape4;  // the crop frame, above Image1
  QPushButton* BitBtn11;      // "Front" marker of the preview

  // Control panel, visible.
  QLabel* Label6;
  QPushButton* Button1;   // "&Ad"
  QListWidget* ListBox1;  // extended selection
  QPushButton* BitBtn3;   // "&Cl"
  QPushButton* BitBtn5;   // "&Rv"
  QLabel* Label3;
  QLabel* Label4;             // photo count
  vyrn::PictureView* Image4;  // decorative picture A
  vyrn::PictureView* Image3;  // decorative picture B, same place, hidden at start
  QPushButton* BitBtn7;       // "&PreView"
  QPushButton* BitBtn10;      // "&Merge"
  QPushButton* BitBtn8;       // "&Save"
  QGroupBox* GroupBox1;       // "Output Size "
  vyrn::ValueBox* ComboBox1;  // size presets
  QCheckBox* CheckBox1;       // "W:"
  QLineEdit* Edit3;           // output width
  QLabel* Label7;
  QCheckBox* CheckBox2;  // "H:"
  QLineEdit* Edit4;      // output height
  QLabel* Label1;
  QPushButton* BitBtn9;       // "&Test"
  QLabel* Label2;             // "Scale:"
  vyrn::ValueBox* ComboBox2;  // matching value P
  QLabel* Label8;             // "Angle:"
  vyrn::ValueBox* ComboBox3;  // angle

  // Control panel, hidden.
  QPushButton* BitBtn1;        // "&Up"
  QPushButton* BitBtn2;        // "&Dn"
  QPushButton* BitBtn4;        // "-"
  vyrn::PictureView* Image2;   // 220 x 46 picture
  vyrn::ShapeWidget* Shape3;   // hatched, disabled
  QCheckBox* CheckBox5;        // flip option
  QGroupBox* GroupBox2;        // "Mode"
  QRadioButton* RadioButton1;  // "vyrn"
  QRadioButton* RadioButton2;  // "trel"
  vyrn::ShapeWidget* Shape1;   // mode shape, forward-diagonal hatching
  vyrn::ShapeWidget* Shape2;   // mode shape, horizontal hatching
  QCheckBox* CheckBox4;        // "Export Gif"
  QCheckBox* CheckBox3;        // "Trunc", the hard-edge option

  // Window-level, hidden.
  QPushButton* Button2;  // "Save": the merge, never a default button
  QPushButton* Button3;  // "Save Rotate"
  QPushButton* Button4;  // rotate by 90 degrees
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* BitBtn6;  // "Save GIF"
  QPushButton* crop;     // places the crop frame

  // The alignment's controls and state (align/gui): "Align views", the key subject.
  vyrn::AlignController* Aligner = nullptr;

  // Frame clock of the preview: 50 ms, started with the window, one-shot by use (Timer1Timer
  // switches it off).
  QTimer* Timer1;

  // ---- handlers ---------------------------------------------------------------------------------
  // Start-up and shutdown (app/).
  void FormCreate();
  void FormClose();
  void Image4Click();
  void Image3Click();

  // Preview and stop points (output/gui).
  void FormClick();
  void Panel1Click();
  void BitBtn7Click();
  void Timer1Timer();

  // Photo list (photos/gui).
  void Button1Click();
  void ListBox1Click();
  void BitBtn3Click();
  void BitBtn5Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn4Click();

  // Framing (framing/gui). X, Y are relative to the frame's top-left corner.
  void Shape4MouseDown(Qt::MouseButton button, int X, int Y);
  void Shape4MouseMove(int X, int Y);
  void Shape4MouseUp(Qt::MouseButton button, int X, int Y);
  void Edit3KeyUp();
  void ComboBox1Change();
  void cropClick();
  // W or H committed (Enter, or the focus leaving the box): a size of at least 1 x 1 gives the
  // frame the output's new proportions, about its centre (framing/Framing.h ReshapeCropFrame).
  void OutputSizeCommitted();
  // Enter in the preset box, or the focus leaving it with a text not yet handled: a typed
  // "W x H" sets W and H and places the frame as a preset does; other text that is not an item
  // is refused with a message.
  void ComboBox1SizeTyped();

  // Merge (interlace/gui).
  void Button2Click();
  void ComboBox3Change();
  void BitBtn10Click();

  // Test screen (calibration/gui).
  void BitBtn9Click();

  // Full-screen view, saving and the hidden extras (output/gui).
  void Image1Click();
  void BitBtn8Click();
  void Button4Click();
  void BitBtn6Click();
  void Shape1MouseUp(Qt::MouseButton button, int X, int Y);
  void Shape2MouseUp(Qt::MouseButton button, int X, int Y);

  // ---- helpers for handlers ---------------------------------------------------------------------
  // The import's work once the files are chosen: their entries (full paths; one per view of a
  // multi-view file) join the list, the list is sorted, its first photo loaded, fitted and framed.
  // Button1Click runs it with the open dialog's choice, start-up with the files named on the
  // command line. Nothing happens for no files.
  void ImportPhotos(const QStringList& files);
  // The import's last steps: the list's first photo loaded, shown, fitted and framed; the same
  // with a picture made elsewhere (the aligned first view).
  void LoadFirstPhoto();
  void ShowFirstPhoto(vyrn::Picture first);

  // The photo of the list's first entry loaded into WorkPicture, shown fitted and framed, as an
  // import does. It runs whenever the first entry changes. Throws the loading error when that photo
  // cannot be read; the framing is then stale, and the merge tries again before it crops.
  void FrameFirstPhoto();
  // FrameFirstPhoto when a command left another entry first than `firstBefore`.
  void FrameFirstPhotoIfChanged(const QString& firstBefore);
  // The frame marks the list's first photo (as last framed), so the merge may crop with it.
  bool FramingCurrent() const;
  // The frame given the proportions of an output of W x H, unless it has them already.
  void ReshapeFrameTo(std::int32_t W, std::int32_t H);

  // Stops a running preview as its own button does; nothing happens when none runs.
  void StopPreview();

  // Decodes `path` with vyrn::LoadViewPictureFile and, once that succeeded, shows it in Image1 in
  // place of the picture shown before. Throws vyrn::Error; Image1 keeps its picture then.
  void LoadViewPicture(const std::string& path);

  // Runs one handler at the event boundary: a vyrn::Error (or any other std::exception) ends it
  // and its message is shown in the standard error box. Returns false when it failed.
  bool RunHandler(const std::function<void()>& handler);
  void ReportError(const vyrn::Error& error);

  // The photo list's entries, in order, as the core takes them.
  std::vector<std::string> PhotoPaths() const;

  // Image1 shows the picture of the last merge (a click on the crop frame then opens the
  // full-screen view as a click on the picture does).
  bool MergedOnView() const;

  // Nested waits. The preview pumps events inside its handler, so the window may be asked to
  // close while it runs. Hold a PreviewScope for the whole loop: while one is alive, a close
  // request sets StopFlag and is deferred; the window closes once the last scope has ended and the
  // loop has returned. The loop must test StopFlag after every pump.
  class PreviewScope {
   public:
    explicit PreviewScope(TForm1& form);
    ~PreviewScope();
    PreviewScope(const PreviewScope&) = delete;
    PreviewScope& operator=(const PreviewScope&) = delete;

   private:
    TForm1& form_;
  };
  int PreviewRunning = 0;     // number of live PreviewScopes
  bool PendingClose = false;  // a close was asked for while a preview ran

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void WireHandlers();
  void LayOut();
  void UpdateListButtons();  // Button2, Button3 enabled exactly when the list holds two entries
  // After the photo area changed size: the photo fitted anew, the frame moved and scaled with it
  // so that it still marks the same photo pixels.
  void RefitToPhotoArea();
  // Delete, Alt+Up and Alt+Down in the photo list; true when the key was one of them.
  bool ListKey(const QKeyEvent* key);
  // Makes entry i the current and only selected entry and gives the list the focus, so that the
  // user sees which photo failed and can remove it with Delete.
  void PointAtEntry(int i);
  friend class PreviewScope;
  bool formPressed_ = false;
  bool listMouseDown_ = false;          // a mouse button is held on the list: its click is yet to come
  bool listSelectedWithMouse_ = false;  // the held button changed the list's selection
  bool closed_ = false;                 // FormClose has run
  qint64 mergedShown_ = 0;              // Image1's picture as the last merge set it
  bool edit3Edited_ = false;            // the user changed Edit3's text since its last key release
  QPoint framePressPos_;                // where the frame was when a left button went down on it
  bool framePressed_ = false;           // that button is still down
  bool frameMoving_ = false;            // the press on the frame has become a drag
  QSize frameShape_;                    // the output size whose proportions the frame has
  QString framedEntry_;                 // the entry whose photo the frame was placed over
  QString sizeBoxHandled_;              // the preset box's text as last handled
  // The crop in photo pixels that the frame marked when it was last placed by a refit, and that
  // placement: while the frame stays there, further refits start from the crop, so rounding does
  // not build up over many resizes.
  struct FrameAnchor {
    bool Valid = false;
    QRect Frame;
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  } frameAnchor_;
};
