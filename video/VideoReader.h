#pragma once
// Reading the frames of a video with FFmpeg's libraries: the container's best video stream,
// decoded on the decoder's own threads and converted to pictures (blue, green, red).
//
// Colour: a video whose frames are RGB with 8 bits a channel (FFV1 or PNG frames in RGB, RGB
// H.264, ...) converts without loss, so a frame is its pixels exactly. A YUV video converts with
// the matrix its stream names (BT.709 when it names none and the frames are 720 rows or more,
// BT.601 below) and its range (limited when it names none) to full-range RGB, the chroma
// interpolated by FFmpeg's scaler.
//
// Errors throw VideoError naming the video: a file that does not open or holds no video stream,
// and a broken stream, with the number (from 1) of the frame where the decoder failed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Picture.h"

struct AVFormatContext;
struct AVPacket;

namespace vyrn {

struct Rate {
  int Num = 0, Den = 1;
  double Value() const { return Den ? static_cast<double>(Num) / Den : 0; }
};

struct VideoFrame {
  Picture Pixels;
  std::int64_t Index = 0;  // from 0, in presentation order
  std::int64_t Pts = 0;    // in the stream's time base
  double Seconds = 0;      // from the start of the stream
};

class VideoReader {
 public:
  explicit VideoReader(const std::string& path);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const std::string& Path() const;
  std::int32_t Width() const;
  std::int32_t Height() const;
  Rate FrameRate() const;
  Rate TimeBase() const;
  // The number of frames the container announces or its duration implies; 0 when unknown.
  std::int64_t FrameCountGuess() const;
  // Whether the frames decode to RGB without loss.
  bool LosslessRgb() const;
  // "h264, yuv420p, converted with BT.709, limited range" or "ffv1, bgr0, RGB as stored".
  std::string ColourDescription() const;

  // The next frame into `frame` (its picture's memory reused); false after the last.
  bool Read(VideoFrame& frame);
  // Packets of the sound streams met on the way, for copying; the sink gets each packet to keep
  // or drop. Without a sink they are dropped.
  void SetSoundSink(std::function<void(AVPacket*)> sink);
  // Moves to the first frame at or after `seconds` (from the start); the next Read returns it.
  void Seek(double seconds);
  double DurationSeconds() const;

  // For the writer that copies the sound streams.
  AVFormatContext* Format() const;
  int VideoStream() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vyrn

namespace vyrn {

// Whether a file name is that of a video (its extension: .mp4, .mkv, .mov, .avi, .webm, ...),
// which the window takes as one entry of the list.
bool IsVideoFileName(const std::string& path);
// The first frame of a video, decoded.
Picture FirstVideoFrame(const std::string& path);

}  // namespace vyrn
