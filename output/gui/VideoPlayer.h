#pragma once
// Video in the main window: a video file is one entry of the photo list, shown by the first view
// of its first frame (the crop frame lies over it, in that view's pixels), and its layout taken
// from its name or asked for once. When the list holds one video, Merge plays it interlaced in
// the full-screen view; Save then writes the interlaced video.
//
// The full-screen player shows every frame pixel for pixel, as the full-screen view shows a
// picture. Keys: Space pauses and plays on, Left and Right seek 5 s back and on, D shows or hides
// the count of dropped frames, Escape or a click closes. A frame that would be late is dropped,
// not queued; the count of dropped frames goes to the log on closing. The sound plays along on the
// desktop's sound output, and the picture keeps to it.
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "video/VideoLayout.h"
#include "video/VideoPlayback.h"

class QAudioSink;
class TForm1;

namespace vyrn {

// The video state of the main window.
struct VideoEntries {
  std::map<QString, VideoLayout> Layouts;  // by list entry
  // Asks the user for the layout of a video whose name gives none; none: cancelled. Tests
  // replace it.
  std::function<std::optional<VideoLayout>(QWidget* parent, const QString& path)> AskLayout;
  // What the last video merge played, for Save.
  struct Played {
    QString Path;
    VideoLayout Layout;
    InterlaceParams Params;
  };
  std::optional<Played> LastPlayed;
  // Where the player's clock stands: the wall clock unless a test gives its own.
  std::function<double()> TestClock;
};

VideoEntries& VideosOf(TForm1& form);

class VideoScreen : public QWidget {
  Q_OBJECT
 public:
  // Starts playing at once; `clock`, when given, replaces the wall clock (tests).
  VideoScreen(QWidget* owner, const QString& path, const VideoLayout& layout, const InterlaceParams& params,
              std::function<double()> clock = {});
  // Where a failure while playing (a broken stream) is told; the player then closes.
  std::function<void(const QString& message)> ReportError;
  ~VideoScreen() override;

  const QImage& Shown() const { return image_; }
  std::int64_t ShownIndex() const { return shownIndex_; }
  std::int64_t Dropped() const { return playback_->Dropped(); }
  bool Paused() const { return paused_; }
  double Position() const;
  // Takes the frame due now, if any; the timer calls it.
  void Tick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SeekBy(double seconds);

  // Keeps the picture's clock to the sound's, where there is sound to play.
  void FollowSound();
  void StartSound(double at);

  std::unique_ptr<VideoPlayback> playback_;
  std::function<double()> testClock_;
  // The sound, decoded with the same libraries and played by Qt's sound output; none under a
  // test's clock, for a video without sound, or on a desktop without sound output.
  class SoundFeed;
  std::unique_ptr<SoundFeed> feed_;
  std::unique_ptr<QAudioSink> speakers_;
  double soundStart_ = 0;  // where the sound started playing
  // The clock below is written on the window's thread and read by the playback's thread through
  // Position(): writes and that read hold the lock.
  mutable std::mutex clockLock_;
  double PositionLocked() const;
  QElapsedTimer wall_;
  double base_ = 0;  // position when the wall clock last started
  std::atomic<double> duration_{0};  // the video's; 0 when unknown. The playback's thread reads it.
  // The wall clock starts with the first frame shown, at the start and after a seek, so that
  // the time the first frame takes to come is not counted against the frames after it.
  bool running_ = false;
  bool paused_ = false;
  bool showDropped_ = false;
  bool pressed_ = false;
  QTimer timer_;
  QImage image_;
  std::int64_t shownIndex_ = -1;
  QString path_;
};

// The list's entries for a chosen video (one) and its layout, asked for when its name gives
// none; empty when the user cancels.
QStringList VideoEntriesForFile(TForm1& form, const QString& file);
// The picture the photo view shows for an entry: the first view of a video's first frame, or
// none for a photo.
std::optional<Picture> VideoEntryPicture(TForm1& form, const QString& entry);
// Merge with videos in the list: plays the one video and returns true; fails for a list that mixes
// a video with photos or holds several; false when the list holds no video.
bool MergeVideoEntry(TForm1& form);
// Save after a video was played: writes the interlaced video and returns true; false otherwise.
bool SaveVideoEntry(TForm1& form);

}  // namespace vyrn
