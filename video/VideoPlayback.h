#pragma once
// A video played interlaced, live: a thread of its own reads, decodes and merges the frames a
// little ahead of the clock, and the display takes the frame due at each moment. A frame whose
// time has passed before it was merged is dropped, not merged and not queued, and counted; so is
// one that the display finds already overtaken by the next. Pausing holds the frames; seeking
// starts again from the first frame at or after the time asked for.
//
// The clock is the caller's (seconds from the start of the video): the display's wall clock, the
// sound's position, or a test's own. Errors of the reading thread (a broken stream) are kept and
// thrown by the next call of TakeDue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/Picture.h"
#include "framing/Framing.h"
#include "interlace/Interlace.h"
#include "video/VideoLayout.h"

namespace vyrn {

struct PlayedFrame {
  Picture Pixels;  // W x H, interlaced
  std::int64_t Index = 0;
  double Seconds = 0;
};

class VideoPlayback {
 public:
  // `params` as for MergeVideo; the crop none: centred on the view.
  VideoPlayback(const std::string& path, const VideoLayout& layout, const InterlaceParams& params,
                const std::optional<FrameRect>& crop, std::function<double()> clock);
  ~VideoPlayback();
  VideoPlayback(const VideoPlayback&) = delete;
  VideoPlayback& operator=(const VideoPlayback&) = delete;

  // The latest frame due by the clock that is newer than the one taken last; none when no new
  // frame is due yet. Frames passed over on the way count as dropped.
  std::optional<PlayedFrame> TakeDue();
  // The next frame ready, whatever the clock says: the first one after a start or a seek, which
  // sets the clock going.
  std::optional<PlayedFrame> TakeNext();
  // Whether every frame has been taken or dropped.
  bool Ended() const;
  void Seek(double seconds);
  std::int64_t Dropped() const { return dropped_.load(); }
  double Duration() const;
  double FrameSeconds() const;  // one frame's time
  const InterlaceParams& Params() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<std::int64_t> dropped_{0};
};

}  // namespace vyrn
