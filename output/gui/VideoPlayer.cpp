/*
 * Plays a video as interlaced pictures in a borderless window, and lets the main window list,
 * merge and save videos. A timer drives Tick, which takes finished frames from the playback; the
 * playback asks Position for the time, and FollowSound corrects that clock by the sound. base_,
 * wall_, paused_ and running_ form the clock and are written under clockLock_. A listed video
 * first gets its layout, MergeVideoEntry then opens the player and records what it plays, and
 * SaveVideoEntry encodes from that record on a worker thread.
 */
#include "output/gui/VideoPlayer.h"

#include <QAudioSink>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <exception>
#include <filesystem>
#include <thread>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "common/Arith.h"
#include "framing/Framing.h"
#include "video/VideoError.h"
#include "video/SoundDecoder.h"
#include "video/VideoMerge.h"
#include "video/VideoReader.h"

namespace vyrn {
namespace {

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::optional<VideoLayout> AskLayoutInDialog(QWidget* parent, const QString& path) {
  // The switch below goes by position in this list, so both must keep the same order.
  const QStringList kinds = {"Side by side (left half: leftmost view)",
                             "Top and bottom (top half: leftmost view)", "Quilt 2x2", "Quilt 4x2",
                             "Quilt 8x6"};
  bool ok = false;
  const QString chosen = QInputDialog::getItem(
      parent, "Video layout", "How do the views sit in the frames of\n" + path + "?", kinds, 0, false, &ok);
  if (!ok) return std::nullopt;
  switch (kinds.indexOf(chosen)) {
    case 0:
      return VideoLayout{VideoLayoutKind::SideBySide, {}};
    case 1:
      return VideoLayout{VideoLayoutKind::TopBottom, {}};
    case 2:
      return VideoLayout{VideoLayoutKind::Quilt, {2, 2}};
    case 3:
      return VideoLayout{VideoLayoutKind::Quilt, {4, 2}};
    default:
      return VideoLayout{VideoLayoutKind::Quilt, {8, 6}};
  }
}

// The merge parameters in the controls now, the crop from the frame, as the merge reads them.
InterlaceParams ParamsFromControls(TForm1& form) {
  InterlaceParams p;
  p.W = ParseInt(form.Edit3->text().toStdString());
  p.H = ParseInt(form.Edit4->text().toStdString());
  // Runs before AngleValue is read, so the angle taken is the one State holds after this handler.
  form.ComboBox3Change();
  p.A = form.State.AngleValue;
  p.P = ParseInt(form.ComboBox2->currentText().toStdString());
  p.Flip = form.CheckBox5->isChecked();
  p.HardEdge = form.CheckBox3->isChecked();
  const PhotoFit fit{form.State.DisplayScale, form.State.DisplayOffsetX, form.State.DisplayOffsetY};
  const FrameRect crop =
      CropFromFrame({form.Shape4->x(), form.Shape4->y(), form.Shape4->width(), form.Shape4->height()}, fit);
  p.CropLeft = crop.Left, p.CropTop = crop.Top, p.CropWidth = crop.Width, p.CropHeight = crop.Height;
  return p;
}

// Playback and saving both take their crop rectangle from here, so they agree with the parameters.
FrameRect CropOf(const InterlaceParams& p) { return {p.CropLeft, p.CropTop, p.CropWidth, p.CropHeight}; }

// Runs `step` on a video; its failure's message names the file, as the error box shows it.
template <typename Step>
auto NamingTheFile(Step&& step) {
  try {
    return step();
  } catch (const VideoError& e) {
    throw Error(e.File + ": " + e.what());
  }
}

}  // namespace

// The entries are created on first use and kept in the form. AskLayout is set only then, so a
// replacement assigned later stays.
VideoEntries& VideosOf(TForm1& form) {
  if (!form.Videos) {
    form.Videos = std::make_shared<VideoEntries>();
    form.Videos->AskLayout = AskLayoutInDialog;
  }
  return *form.Videos;
}

// ---- the player ---------------------------------------------------------------------------------

// The sound output pulls its samples from here, decoded as it asks for them.
class VideoScreen::SoundFeed : public QIODevice {
 public:
  // Rate and channel count must be those of the sound output's format, because readData passes
  // samples on unconverted.
  SoundFeed(const std::string& path, int rate, int channels)
      : decoder(path, rate, channels), channels_(channels) {
    open(QIODevice::ReadOnly);
  }
  vyrn::SoundDecoder decoder;

 protected:
  qint64 readData(char* data, qint64 size) override {
    // Two bytes per 16-bit sample: stereo makes 4 bytes a frame, so a request for 4096 bytes reads
    // 1024 frames.
    const qint64 frameBytes = 2 * channels_;
    const int frames = static_cast<int>(size / frameBytes);
    try {
      return decoder.Read(reinterpret_cast<std::int16_t*>(data), frames) * frameBytes;
    } catch (const Error&) {
      return -1;  // a broken sound stream ends the sound; the picture plays on
    }
  }
  qint64 writeData(const char*, qint64) override { return -1; }
  bool isSequential() const override { return true; }
  // A constant, not a measure of what is left: samples are decoded on request, so this class holds
  // none to count.
  qint64 bytesAvailable() const override { return 1 << 16; }

 private:
  int channels_;
};

// When a clock is passed in, the position comes from it and no sound is opened.
VideoScreen::VideoScreen(QWidget* owner, const QString& path, const VideoLayout& layout,
                         const InterlaceParams& params, std::function<double()> clock)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), testClock_(std::move(clock)), path_(path) {
  setWindowTitle("Movra");
  // The window deletes itself after closing, so a pointer to it must not be used beyond that.
  setAttribute(Qt::WA_DeleteOnClose);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  // The callback captures this window, so the playback must not outlive it.
  playback_ = std::make_unique<VideoPlayback>(Local(path), layout, params, CropOf(params),
                                              [this] { return Position(); });
  duration_ = playback_->Duration();
  {
    const std::lock_guard<std::mutex> hold(clockLock_);
    wall_.start();
  }
  timer_.setTimerType(Qt::PreciseTimer);
  // Four ticks per frame keep a due frame from waiting long: 0.04 s per frame gives 10 ms. The
  // minimum of 1 avoids a zero interval.
  timer_.setInterval(std::max(1, static_cast<int>(playback_->FrameSeconds() * 1000 / 4)));
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Errors must end here, since Qt does not support exceptions thrown from a slot through its
    // event loop.
    try {
      Tick();
    } catch (const Error& e) {
      timer_.stop();
      const QString message = QString::fromStdString(path_.toStdString() + ": " + e.what());
      qWarning().noquote() << "vyrn-merger:" << message;
      // Closing only posts the delete, so ReportError can still be used below.
      close();
      if (ReportError) ReportError(message);
    }
  });
  timer_.start();
}

VideoScreen::~VideoScreen() {
  // The sound output's teardown runs pending events; a close's pending delete of this window
  // must not run among them, now that the window goes anyway (with its owner, say).
  QCoreApplication::removePostedEvents(this, QEvent::DeferredDelete);
  if (speakers_) speakers_->stop();
}

// Opens a new output for the position `at`. Where there is no device, no sound track or an error,
// speakers_ stays empty and the picture plays silently.
void VideoScreen::StartSound(double at) {
  if (speakers_) speakers_->stop();
  speakers_.reset();
  if (testClock_) return;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  try {
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) format = device.preferredFormat();
    // The feed delivers 16-bit samples only, so a device's preferred format contributes just its
    // rate and channel count.
    format.setSampleFormat(QAudioFormat::Int16);
    if (!feed_) feed_ = std::make_unique<SoundFeed>(Local(path_), format.sampleRate(), format.channelCount());
    if (!feed_->decoder.HasSound()) return;
    feed_->decoder.Seek(at);
    speakers_ = std::make_unique<QAudioSink>(device, format);
    // The new output counts its processed time from zero, which corresponds to this place in the
    // video.
    soundStart_ = at;
    speakers_->start(feed_.get());
    // Playback may have been paused while the first frame was awaited; Space then resumes this
    // output.
    if (paused_) speakers_->suspend();
  } catch (const Error& e) {
    // The picture plays without its sound rather than not at all.
    qWarning().noquote() << "vyrn-merger:" << e.what();
    speakers_.reset();
  }
}

void VideoScreen::FollowSound() {
  if (!speakers_ || paused_ || !running_ || speakers_->state() != QAudio::ActiveState) return;
  const double heard = soundStart_ + speakers_->processedUSecs() / 1e6;
  const std::lock_guard<std::mutex> hold(clockLock_);
  // Small differences are tolerated so the picture does not jitter: with sound at 12.00 s, a clock
  // at 12.05 stays, one at 12.10 is set back.
  if (std::abs(heard - PositionLocked()) > 0.08) {
    base_ = heard;
    wall_.restart();
  }
}

// Takes clockLock_ itself, so code already holding the lock must call PositionLocked or it would
// deadlock.
double VideoScreen::Position() const {
  if (testClock_) return testClock_();
  const std::lock_guard<std::mutex> hold(clockLock_);
  return PositionLocked();
}

double VideoScreen::PositionLocked() const {
  if (testClock_) return testClock_();
  // base_ is the position at the last wall clock restart: base_ 10 and 2500 ms elapsed give 12.5
  // s.
  const double at = paused_ || !running_ ? base_ : base_ + wall_.elapsed() / 1000.0;
  // Played to its end, the clock stands at the end, where a seek back counts from.
  const double end = duration_.load();
  return end > 0 ? std::min(at, end) : at;
}

void VideoScreen::Tick() {
  FollowSound();
  // Until the first frame after a start or a seek is shown, the wall clock stands: that frame
  // is taken whenever it is ready.
  const bool waiting = !running_ && !testClock_;
  if (std::optional<PlayedFrame> frame = waiting ? playback_->TakeNext() : playback_->TakeDue()) {
    // One picture pixel on one physical pixel, whatever the desktop's scale.
    image_ = ToQImage(frame->Pixels);
    image_.setDevicePixelRatio(devicePixelRatioF());
    shownIndex_ = frame->Index;
    if (!running_) {
      // The sound starts with the picture.
      {
        const std::lock_guard<std::mutex> hold(clockLock_);
        running_ = true;
        // A first frame later than the target moves the clock forward; an earlier one does not
        // move it back. A seek to 12.00 answered by a frame at 11.98 continues from 12.00.
        base_ = std::max(base_, frame->Seconds);
        wall_.restart();
      }
      StartSound(base_);
    }
    update();
  } else if (playback_->Ended()) {
    // Stops only when no frame came and the playback has ended; SeekBy starts the timer again.
    timer_.stop();
  }
}

void VideoScreen::SeekBy(double seconds) {
  // Never past the last frame's start: a seek there shows the last frame, not nothing new.
  const double duration = duration_.load();
  const double last = std::max(0.0, duration - playback_->FrameSeconds());
  double to = Position() + seconds;
  // With 60 s at 0.04 s per frame, Right at 58 s goes to 59.96 and Left at 3 s to 0. Without a
  // known duration only the lower limit applies.
  to = std::max(0.0, duration > 0 ? std::min(to, last) : to);
  {
    const std::lock_guard<std::mutex> hold(clockLock_);
    // Set before the playback seeks, so Position already answers with the target. Clearing
    // running_ also lets a paused player show the new frame.
    base_ = to;
    running_ = false;
  }
  playback_->Seek(to);
  // The old sound must not continue during the seek; Tick opens a new output with the first frame.
  if (speakers_) speakers_->stop();
  if (!timer_.isActive()) timer_.start();
}

void VideoScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image_.isNull()) {
    if (image_.devicePixelRatio() != devicePixelRatioF()) image_.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(QPointF(0, 0), image_);
  }
  if (showDropped_) {
    painter.setPen(Qt::yellow);
    painter.fillRect(QRect(8, 8, 220, 24), Qt::black);
    painter.drawText(QRect(8, 8, 220, 24), Qt::AlignCenter,
                     QString("Dropped frames: %1").arg(playback_->Dropped()));
  }
}

void VideoScreen::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      if (paused_) {
        {
          const std::lock_guard<std::mutex> hold(clockLock_);
          paused_ = false;
          // base_ still holds the place where the pause began, so restarting the wall clock leaves
          // out the paused time.
          wall_.restart();
        }
        if (speakers_) speakers_->resume();
      } else {
        {
          const std::lock_guard<std::mutex> hold(clockLock_);
          // Must come before paused_ is set: from then on PositionLocked returns base_ alone, and
          // the time played since the last restart would be lost.
          base_ = PositionLocked();
          paused_ = true;
        }
        if (speakers_) speakers_->suspend();
      }
      break;
    case Qt::Key_Left:
      SeekBy(-5);
      break;
    case Qt::Key_Right:
      SeekBy(5);
      break;
    case Qt::Key_D:
      showDropped_ = !showDropped_;
      update();
      break;
    case Qt::Key_Escape:
      close();
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void VideoScreen::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

void VideoScreen::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging out of the window before releasing cancels the click.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) close();
}

void VideoScreen::closeEvent(QCloseEvent* event) {
  timer_.stop();
  if (speakers_) speakers_->stop();
  qInfo().noquote() << QString("vyrn-merger: %1: %2 frames dropped while playing").arg(path_).arg(Dropped());
  QWidget::closeEvent(event);
}

// ---- the main window's side -------------------------------------------------------------------

QStringList VideoEntriesForFile(TForm1& form, const QString& file) {
  VideoEntries& videos = VideosOf(form);
  // The user is asked only when the file name does not give the layout; a cancelled question adds
  // no entry.
  std::optional<VideoLayout> layout = LayoutFromFileName(Local(file));
  if (!layout) layout = videos.AskLayout(&form, file);
  if (!layout) return {};
  videos.Layouts[file] = *layout;
  return {file};
}

// Gives view 0 of the first frame. An empty result means the entry is not a video; a VideoError is
// rethrown with the file's name.
std::optional<Picture> VideoEntryPicture(TForm1& form, const QString& entry) {
  VideoEntries& videos = VideosOf(form);
  const auto it = videos.Layouts.find(entry);
  if (it == videos.Layouts.end()) return std::nullopt;
  return NamingTheFile(
      [&] { return LayoutView(FirstVideoFrame(Local(entry)), it->second, 0, Local(entry)); });
}

// Returns false when the list holds no video, leaving the merge to the caller, and true once the
// player is open.
bool MergeVideoEntry(TForm1& form) {
  VideoEntries& videos = VideosOf(form);
  int count = 0;
  QString video;
  for (int i = 0; i < form.ListBox1->count(); ++i)
    if (videos.Layouts.count(form.ListBox1->item(i)->text())) ++count, video = form.ListBox1->item(i)->text();
  if (count == 0) return false;
  if (form.ListBox1->count() > count)
    throw Error("The list mixes a video with photos: merge a video alone, or photos without one");
  if (count > 1)
    throw Error("The list holds " + std::to_string(count) + " videos: merge one video at a time");
  // Ends a running sequence preview, which tests this flag before each frame.
  form.State.StopFlag = 1;
  const InterlaceParams params = ParamsFromControls(form);
  const VideoLayout layout = videos.Layouts[video];
  auto* screen =
      NamingTheFile([&] { return new VideoScreen(&form, video, layout, params, videos.TestClock); });
  screen->ReportError = [&form](const QString& message) { form.Services->ShowError(&form, message); };
  screen->setGeometry(form.Services->WorkArea());
  screen->show();
  screen->setFocus();
  // Recorded only after the player has opened, so a video that fails to open leaves the earlier
  // record for saving.
  videos.LastPlayed = VideoEntries::Played{video, layout, params};
  return true;
}

// False means no video has been played and the caller saves its picture instead. A cancelled
// dialog or stopped encoding returns true, so no picture save follows.
bool SaveVideoEntry(TForm1& form) {
  VideoEntries& videos = VideosOf(form);
  if (!videos.LastPlayed) return false;
  static FileDialogSettings dialog = [] {
    FileDialogSettings d;
    d.FileName = "video3D.mkv";
    d.Filter = "mkv, FFV1 lossless (*.mkv);;mp4, H.264 RGB (*.mp4)";
    d.DefaultSuffix = "mkv";
    d.ConfirmOverwrite = true;
    return d;
  }();
  QString path = form.Services->ChooseSaveFile(&form, dialog);
  if (path.isEmpty()) return true;
  // Any other ending stays part of the name: clip.avi becomes clip.avi.mkv.
  if (!path.endsWith(".mkv", Qt::CaseInsensitive) && !path.endsWith(".mp4", Qt::CaseInsensitive))
    path += ".mkv";
  dialog.FileName = path;

  const VideoEntries::Played played = *videos.LastPlayed;
  std::error_code same;
  // A target that does not exist yet sets `same` and compares as different, so it passes.
  if (std::filesystem::equivalent(Local(path), Local(played.Path), same))
    throw Error("The interlaced video cannot replace the video it is made from: choose another name");
  VideoMergeSettings settings;
  settings.Layout = played.Layout;
  settings.Params = played.Params;
  settings.Crop = CropOf(played.Params);
  QProgressDialog progress("Writing the interlaced video...", "Stop", 0, 100, &form);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  std::atomic<bool> stop{false};
  std::atomic<int> percent{0};
  std::exception_ptr failure;
  QEventLoop loop;
  // Encoding runs beside the event loop, which keeps the dialog alive. The thread uses this
  // function's local variables, so it must be joined before they go.
  std::thread work([&] {
    try {
      MergeVideo(
          Local(played.Path), Local(path), settings,
          [&](const VideoProgress& p) {
            // 150 of 600 frames give 25. Without a total the bar stays at 0.
            if (p.Total > 0)
              percent = static_cast<int>(std::min<std::int64_t>(100, p.Frames * 100 / p.Total));
          },
          &stop);
    } catch (...) {
      // An exception leaving the thread would terminate the program, so it is carried over and
      // rethrown after the join.
      failure = std::current_exception();
    }
    // Queued, so quit runs in the loop's own thread, and work that finishes before exec starts
    // still ends the loop.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  QTimer poll;
  // Widgets belong to the main thread: the worker only stores a number, and this timer shows it
  // and passes the Stop request back.
  QObject::connect(&poll, &QTimer::timeout, &form, [&] {
    progress.setValue(percent.load());
    if (progress.wasCanceled()) stop = true;
  });
  poll.start(50);
  loop.exec();
  // The join makes the worker's write to failure visible before it is read below.
  work.join();
  poll.stop();
  progress.reset();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const VideoStopped&) {
      return true;  // stopped by the user: nothing written, nothing to report
    } catch (const VideoError& e) {
      throw Error(e.File + ": " + e.what());
    }
  }
  return true;
}

}  // namespace vyrn
