// A video in the main window: imported as one entry, played interlaced in the full-screen view
// under a clock the test moves, and saved as the interlaced video.
#include <QApplication>
#include <QAudioDevice>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaDevices>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "interlace/Interlace.h"
#include "output/gui/VideoPlayer.h"
#include "samples/VideoSample.h"
#include "tests/gui_output/Photos.h"
#include "tests/support/FakeServices.h"
#include "tests/support/TestData.h"
#include "video/VideoReader.h"

using vyrn::test::FakeServices;

namespace {

// What the merge makes of the views of frame `f`: the engine's literal path over the views.
// The same as an image of the device pixel ratio `like` has, to compare with what a window shows.
QImage AsShown(const vyrn::Picture& picture, const QImage& like) {
  QImage image = vyrn::ToQImage(picture).convertToFormat(QImage::Format_RGB888);
  image.setDevicePixelRatio(like.devicePixelRatio());
  return image;
}

vyrn::Picture Merged(const vyrn::sample::ClipSpec& spec, int f, const vyrn::InterlaceParams& params) {
  std::vector<std::string> names = {"0", "1"};
  vyrn::Picture work;
  std::vector<vyrn::Picture> strips;
  vyrn::InterlaceOptions literal;
  literal.Path = vyrn::EnginePath::Reference;
  vyrn::Interlace(names, params, work, strips, {},
                  [&](const std::string& name, vyrn::Picture& target) { target = vyrn::sample::DrawView(spec, f, std::stoi(name)); },
                  literal);
  return work;
}

// Runs `act` on the first window of kind T that shows, once: for the modal dialogs a click opens.
// The watch ends with `owner` at the latest.
template <typename T>
void WhenShown(QObject* owner, std::function<void(T*)> act) {
  auto* poll = new QTimer(owner);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<T*>(w); dialog && dialog->isVisible()) {
        poll->deleteLater();
        poll->stop();
        act(dialog);
        return;
      }
  });
  poll->start(5);
}

// Whether the picture holds the yellow of the counter's text.
bool HasYellow(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 180 && c.green() > 180 && c.blue() < 90) return true;
    }
  return false;
}

}  // namespace

class VideoPlayerTest : public QObject {
  Q_OBJECT

  std::filesystem::path dir_;
  std::unique_ptr<FakeServices> services_;
  std::unique_ptr<TForm1> main_;
  vyrn::sample::ClipSpec spec_;
  QString clip_;
  double now_ = 0;

  vyrn::VideoScreen* Screen() {
    const auto screens = main_->findChildren<vyrn::VideoScreen*>();
    return screens.isEmpty() ? nullptr : screens.last();
  }
  // Moves the clock to frame f's time and waits until the player shows a frame at least that far.
  bool ShowFrame(vyrn::VideoScreen* screen, int f) {
    now_ = f / 10.0 + 0.01;
    for (int i = 0; i < 2000 && screen->ShownIndex() < f; ++i) {
      screen->Tick();
      if (screen->ShownIndex() < f) QTest::qWait(1);
    }
    return screen->ShownIndex() == f;
  }
  // A clip of `spec` in the scratch folder.
  QString WriteClip(const std::string& name, const vyrn::sample::ClipSpec& spec) {
    const std::string path = (dir_ / name).string();
    vyrn::sample::WriteClip(path, spec);
    return QString::fromStdString(path);
  }
  // Imports `clip`, sets the output size when one is given, and merges: the player that opens.
  vyrn::VideoScreen* Play(const QString& clip, const QString& width = {}, const QString& height = {}) {
    services_->OpenAnswers << QStringList{clip};
    main_->Button1->click();
    if (!width.isEmpty()) main_->Edit3->setText(width), main_->Edit4->setText(height);
    main_->BitBtn10->click();
    return Screen();
  }

 private slots:
  void init() {
    dir_ = vyrn::test::ScratchDir("gui_output_video");
    services_ = std::make_unique<FakeServices>();
    services_->Work = QRect(0, 0, 200, 120);
    main_ = std::make_unique<TForm1>(*services_);
    spec_.ViewWidth = 80, spec_.ViewHeight = 60, spec_.Frames = 12, spec_.FpsNum = 10;
    clip_ = QString::fromStdString((dir_ / "clip_SBS.mkv").string());
    vyrn::sample::WriteClip(clip_.toStdString(), spec_);
    now_ = 0;
    vyrn::VideosOf(*main_).TestClock = [this] { return now_; };
  }
  void cleanup() {
    main_.reset();
    services_.reset();
  }

  // Import, play under the clock, the keys, and the frames against the merge of their views.
  void playsTheVideoInterlacedFrameByFrame() {
    services_->OpenAnswers << QStringList{clip_};
    main_->Button1->click();
    QCOMPARE(main_->ListBox1->count(), 1);
    QVERIFY(main_->State.WorkPicture == vyrn::sample::DrawView(spec_, 0, 0));  // the first view of frame 1
    main_->Edit3->setText("96");
    main_->Edit4->setText("56");
    main_->BitBtn10->click();
    QCOMPARE(services_->Errors, QStringList());
    QPointer<vyrn::VideoScreen> screen = Screen();
    QVERIFY(screen);
    QVERIFY(screen->isVisible());
    QCOMPARE(screen->geometry(), services_->Work);
    const vyrn::InterlaceParams params = vyrn::VideosOf(*main_).LastPlayed->Params;
    QCOMPARE(params.W, 96);

    for (int f : {0, 1, 2}) {
      QVERIFY(ShowFrame(screen, f));
      const QImage shown = screen->Shown().convertToFormat(QImage::Format_RGB888);
      QCOMPARE(shown, AsShown(Merged(spec_, f, params), shown));
    }
    // Pixel for pixel on the screen: the picture at (0, 0), unscaled.
    const QImage grabbed = screen->grab().toImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(grabbed.copy(0, 0, 96, 56), AsShown(Merged(spec_, 2, params), grabbed));

    // The clock jumps ahead: the frames passed over are dropped, never shown late.
    QCOMPARE(screen->Dropped(), 0);
    QVERIFY(ShowFrame(screen, 7));
    QVERIFY(screen->Dropped() >= 2);
    // Left seeks back 5 s (to the start here); Space pauses; Escape closes.
    QTest::keyClick(screen, Qt::Key_Left);
    now_ = 0.01;
    for (int i = 0; i < 2000 && screen->ShownIndex() != 0; ++i) screen->Tick(), QTest::qWait(1);
    QCOMPARE(screen->ShownIndex(), 0);
    QTest::keyClick(screen, Qt::Key_Space);
    QVERIFY(screen->Paused());
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_VERIFY(!screen || !screen->isVisible());
  }

  // Under the wall clock: the frames come on their own, and the clip, which has sound, plays to
  // its end. Run also on a desktop without any sound output (the _silent run), where it plays
  // silently, and on one with a sound output (the _sound run), where the sound plays along.
  void playsOnTheWallClock() {
    if (qEnvironmentVariableIsSet("VYRN_TEST_WITHOUT_SOUND_OUTPUT"))
      QVERIFY(QMediaDevices::defaultAudioOutput().isNull());
    if (qEnvironmentVariableIsSet("VYRN_TEST_WITH_SOUND_OUTPUT"))
      QVERIFY(!QMediaDevices::defaultAudioOutput().isNull());
    vyrn::VideosOf(*main_).TestClock = nullptr;
    QPointer<vyrn::VideoScreen> screen = Play(clip_);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->ShownIndex() >= 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(screen->ShownIndex(), spec_.Frames - 1, 10000);
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_VERIFY(!screen || !screen->isVisible());
  }

  void saveWritesTheInterlacedVideo() {
    services_->OpenAnswers << QStringList{clip_};
    main_->Button1->click();
    main_->Edit3->setText("64");
    main_->Edit4->setText("40");
    main_->BitBtn10->click();
    QVERIFY(Screen());
    QTest::mouseClick(Screen(), Qt::LeftButton, {}, QPoint(10, 10));  // a click closes
    // Never over the video it is made from.
    services_->SaveAnswers << clip_;
    main_->BitBtn8->click();
    QCOMPARE(services_->Errors,
             QStringList{"The interlaced video cannot replace the video it is made from: choose another name"});
    services_->Errors.clear();
    const QString out = QString::fromStdString((dir_ / "saved.mkv").string());
    services_->SaveAnswers << out;
    main_->BitBtn8->click();
    QCOMPARE(services_->Errors, QStringList());
    const vyrn::InterlaceParams params = vyrn::VideosOf(*main_).LastPlayed->Params;
    vyrn::VideoReader reader(out.toStdString());
    vyrn::VideoFrame frame;
    int frames = 0;
    while (reader.Read(frame)) {
      if (frames % 5 == 0) QVERIFY(frame.Pixels == Merged(spec_, frames, params));
      ++frames;
    }
    QCOMPARE(frames, spec_.Frames);
  }

  void aListMixingAVideoWithPhotosSaysSo() {
    services_->OpenAnswers << QStringList{clip_} << vyrn::test::WritePhotos(dir_, 1);
    main_->Button1->click();
    main_->Button1->click();
    QCOMPARE(main_->ListBox1->count(), 2);
    main_->BitBtn10->click();
    QCOMPARE(services_->Errors,
             QStringList{"The list mixes a video with photos: merge a video alone, or photos without one"});
    QVERIFY(!Screen());
  }

  void aVideoThatDoesNotReadNamesTheFile() {
    const QString broken = QString::fromStdString((dir_ / "broken_SBS.mkv").string());
    vyrn::test::WriteFileBytes(broken.toStdString(), "not a video");
    services_->OpenAnswers << QStringList{broken};
    main_->Button1->click();
    QCOMPARE(services_->Errors.size(), 1);
    QVERIFY2(services_->Errors[0].startsWith(broken + ": Cannot read the video"), qPrintable(services_->Errors[0]));
  }

  // Damage part way: the player closes and the error box names the file and the frame.
  void aStreamThatBreaksWhilePlayingIsReported() {
    vyrn::sample::ClipSpec silent = spec_;
    silent.Sound = false;
    const std::string damaged = (dir_ / "damaged_SBS.mkv").string();
    vyrn::sample::WriteClip(damaged, silent);
    std::string bytes = vyrn::test::ReadFileBytes(damaged);
    for (std::size_t i = bytes.size() * 7 / 10; i < bytes.size() * 7 / 10 + 64; ++i) bytes[i] ^= 0x5a;
    vyrn::test::WriteFileBytes(damaged, bytes);
    services_->OpenAnswers << QStringList{QString::fromStdString(damaged)};
    main_->Button1->click();
    main_->BitBtn10->click();
    QPointer<vyrn::VideoScreen> screen = Screen();
    QVERIFY(screen);
    now_ = 100;  // every frame due: the timer meets the damage
    QTRY_COMPARE(services_->Errors.size(), 1);
    QVERIFY2(services_->Errors[0].startsWith(QString::fromStdString(damaged) + ": The video stream is broken at frame "),
             qPrintable(services_->Errors[0]));
    QTRY_VERIFY(!screen || !screen->isVisible());
  }

  // A name without a layout tag: asked once, at import; cancelling imports nothing.
  void aVideoWithoutATagAsksForItsLayout() {
    const QString plain = QString::fromStdString((dir_ / "plain.mkv").string());
    std::filesystem::copy_file(clip_.toStdString(), plain.toStdString());
    int asked = 0;
    std::optional<vyrn::VideoLayout> answer;
    vyrn::VideosOf(*main_).AskLayout = [&](QWidget*, const QString&) {
      ++asked;
      return answer;
    };
    services_->OpenAnswers << QStringList{plain} << QStringList{plain};
    main_->Button1->click();
    QCOMPARE(main_->ListBox1->count(), 0);
    answer = vyrn::VideoLayout{vyrn::VideoLayoutKind::SideBySide, {}};
    main_->Button1->click();
    QCOMPARE(main_->ListBox1->count(), 1);
    QCOMPARE(asked, 2);
  }

  // The dialog that asks for the layout of a name without a tag, answered with the keys and the
  // buttons: the choice sets the view shown; Escape or Cancel imports nothing.
  void theLayoutDialogSetsTheViews_data() {
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("kind");  // -1: nothing imported
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QRect>("view");  // the leftmost view's cell in the 160 x 60 frame
    const int sbs = static_cast<int>(vyrn::VideoLayoutKind::SideBySide);
    const int tb = static_cast<int>(vyrn::VideoLayoutKind::TopBottom);
    const int quilt = static_cast<int>(vyrn::VideoLayoutKind::Quilt);
    QTest::newRow("side by side, Return") << 0 << "Return" << sbs << 0 << 0 << QRect(0, 0, 80, 60);
    QTest::newRow("top and bottom, OK") << 1 << "OK" << tb << 0 << 0 << QRect(0, 0, 160, 30);
    QTest::newRow("quilt 2x2, OK") << 2 << "OK" << quilt << 2 << 2 << QRect(0, 30, 80, 30);
    QTest::newRow("quilt 4x2, Return") << 3 << "Return" << quilt << 4 << 2 << QRect(0, 30, 40, 30);
    QTest::newRow("Escape") << 1 << "Escape" << -1 << 0 << 0 << QRect();
    QTest::newRow("Cancel") << 3 << "Cancel" << -1 << 0 << 0 << QRect();
  }
  void theLayoutDialogSetsTheViews() {
    QFETCH(int, downs);
    QFETCH(QString, answer);
    QFETCH(int, kind);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QRect, view);
    const QString plain = QString::fromStdString((dir_ / "plain.mkv").string());
    std::filesystem::copy_file(clip_.toStdString(), plain.toStdString());
    QString prompt;
    WhenShown<QInputDialog>(main_.get(), [&](QInputDialog* dialog) {
      prompt = dialog->labelText();
      auto* kinds = dialog->findChild<QComboBox*>();
      for (int i = 0; i < downs; ++i) QTest::keyClick(kinds, Qt::Key_Down);
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (answer == "Return") QTest::keyClick(kinds, Qt::Key_Return);
      if (answer == "Escape") QTest::keyClick(kinds, Qt::Key_Escape);
      if (answer == "OK") QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
      if (answer == "Cancel") QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    services_->OpenAnswers << QStringList{plain};
    main_->Button1->click();
    QVERIFY2(prompt.contains(plain), qPrintable(prompt));
    QCOMPARE(services_->Errors, QStringList());
    if (kind < 0) {
      QCOMPARE(main_->ListBox1->count(), 0);
      QVERIFY(main_->State.WorkPicture.Empty());
      return;
    }
    QCOMPARE(main_->ListBox1->count(), 1);
    const vyrn::VideoLayout chosen = vyrn::VideosOf(*main_).Layouts.at(plain);
    QCOMPARE(static_cast<int>(chosen.Kind), kind);
    if (chosen.Kind == vyrn::VideoLayoutKind::Quilt) {
      QCOMPARE(chosen.Grid.Columns, columns);
      QCOMPARE(chosen.Grid.Rows, rows);
    }
    QCOMPARE(vyrn::ToQImage(main_->State.WorkPicture), vyrn::ToQImage(vyrn::sample::DrawFrame(spec_, 0)).copy(view));
  }

  // Left and Right seek 5 s back and on, never before the start nor past the last frame; once
  // played to its end the clock stands there. Paused, the position is exact under the wall clock.
  void leftAndRightSeekFiveSeconds() {
    vyrn::sample::ClipSpec ten = spec_;
    ten.ViewWidth = 40, ten.ViewHeight = 30, ten.Frames = 20, ten.FpsNum = 2;
    vyrn::VideosOf(*main_).TestClock = nullptr;
    QPointer<vyrn::VideoScreen> screen = Play(WriteClip("ten_SBS.mkv", ten));
    QVERIFY(screen);
    QTest::keyClick(screen, Qt::Key_Space);
    QVERIFY(screen->Paused());
    QTRY_COMPARE(screen->ShownIndex(), 0);

    struct Step {
      Qt::Key key;
      double position;
      int frame;
    };
    // Two frames a second: frame 19, the last, at 9.5 s.
    const Step steps[] = {{Qt::Key_Right, 5, 10}, {Qt::Key_Right, 9.5, 19}, {Qt::Key_Right, 9.5, 19},
                          {Qt::Key_Left, 4.5, 9},  {Qt::Key_Left, 0, 0},     {Qt::Key_Left, 0, 0},
                          {Qt::Key_Right, 5, 10}};
    for (const Step& step : steps) {
      QTest::keyClick(screen, step.key);
      QCOMPARE(screen->Position(), step.position);
      QTRY_COMPARE(screen->ShownIndex(), step.frame);
      QCOMPARE(screen->Position(), step.position);
    }
    // Played on to the end and past it: the clock stops at the end, 5 s back is frame 10.
    QTest::keyClick(screen, Qt::Key_Right);
    QTRY_COMPARE(screen->ShownIndex(), 19);
    QTest::keyClick(screen, Qt::Key_Space);
    QTest::qWait(700);
    QTest::keyClick(screen, Qt::Key_Space);
    QCOMPARE(screen->Position(), 10.0);
    QTest::keyClick(screen, Qt::Key_Left);
    QTRY_COMPARE(screen->ShownIndex(), 10);
    QCOMPARE(screen->Position(), 5.0);
    QTest::keyClick(screen, Qt::Key_Escape);
  }

  // D shows the count of dropped frames over the picture and hides it again.
  void dShowsTheDroppedFrames() {
    QPointer<vyrn::VideoScreen> screen = Play(clip_, "96", "56");
    QVERIFY(screen);
    const vyrn::InterlaceParams params = vyrn::VideosOf(*main_).LastPlayed->Params;
    const auto grabbed = [&] { return screen->grab().toImage().convertToFormat(QImage::Format_RGB888); };
    const QRect counter(8, 8, 180, 24);
    QVERIFY(ShowFrame(screen, 0));
    QVERIFY(!HasYellow(grabbed()));

    QTest::keyClick(screen, Qt::Key_D);
    const QImage noneDropped = grabbed().copy(counter);
    QVERIFY(HasYellow(noneDropped));
    QVERIFY(ShowFrame(screen, 1));
    QCOMPARE(screen->Dropped(), 0);
    QCOMPARE(grabbed().copy(counter), noneDropped);  // the count alone, whatever the frame beneath
    QVERIFY(ShowFrame(screen, 7));
    QVERIFY(screen->Dropped() >= 2);
    const QImage someDropped = grabbed().copy(counter);
    QVERIFY(HasYellow(someDropped));
    QVERIFY(someDropped != noneDropped);

    QTest::keyClick(screen, Qt::Key_D);
    const QImage hidden = grabbed();
    QVERIFY(!HasYellow(hidden));
    QCOMPARE(hidden.copy(0, 0, 96, 56), AsShown(Merged(spec_, 7, params), hidden));
  }

  // Stop while the interlaced video is written, its progress bar moving: the write ends, nothing
  // is reported, and the file of that name stays as it was, with nothing left beside it.
  void stopEndsTheWriteAndKeepsTheEarlierFile() {
    vyrn::sample::ClipSpec longer = spec_;
    longer.Frames = 48;
    longer.Sound = false;
    QVERIFY(Play(WriteClip("longer_SBS.mkv", longer), "1920", "1080"));
    QTest::keyClick(Screen(), Qt::Key_Escape);

    const std::filesystem::path out = dir_ / "earlier.mkv";
    vyrn::test::WriteFileBytes(out.string(), "the earlier video");
    services_->SaveAnswers << QString::fromStdString(out.string());
    // Stopped part way, once the bar has moved: some frames are written by then.
    int stoppedAt = -1;
    WhenShown<QProgressDialog>(main_.get(), [&](QProgressDialog* progress) {
      auto* moved = new QTimer(progress);
      connect(moved, &QTimer::timeout, progress, [&stoppedAt, progress, moved] {
        if (progress->value() <= 0) return;
        moved->stop();
        stoppedAt = progress->value();
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
      });
      moved->start(5);
    });
    main_->BitBtn8->click();
    QVERIFY2(stoppedAt > 0 && stoppedAt < 100, qPrintable(QString::number(stoppedAt)));
    QCOMPARE(services_->Errors, QStringList());
    QCOMPARE(vyrn::test::ReadFileBytes(out.string()), std::string("the earlier video"));
    QStringList left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      left << QString::fromStdString(entry.path().filename().string());
    left.sort();
    QCOMPARE(left, (QStringList{"clip_SBS.mkv", "earlier.mkv", "longer_SBS.mkv"}));
  }
};

QTEST_MAIN(VideoPlayerTest)
#include "VideoPlayerTest.moc"
