#pragma once
// Writing interlaced frames as a video, or as a folder of pictures, chosen by the output's name:
//
//   NAME.mkv   FFV1 in Matroska, RGB, lossless: every frame read back is the picture written
//   NAME.mp4   H.264 in MP4, RGB 4:4:4 (libx264rgb) at the quality --crf sets (0 lossless)
//   DIR/       numbered PNG frames, DIR/frame-000001.png on (a name ending in "/", or a folder)
//
// Never 4:2:0 or any other chroma subsampling: the interlaced picture changes view from one
// sub-pixel to the next, and subsampled colour would blend the views of neighbouring pixels.
//
// Nothing appears under the output's name until Commit: the video is written to a temporary file
// beside it (the frames to a temporary folder) and renamed into place; a writer destroyed without
// Commit removes what it wrote, and an earlier file of that name stays as it was.
// Failures throw VideoError naming the output.
#include <cstdint>
#include <memory>
#include <string>

#include "common/Picture.h"
#include "video/VideoReader.h"

struct AVPacket;

namespace vyrn {

enum class VideoOutputKind { Ffv1Matroska, H264Mp4, PngFolder };

// The kind an output name asks for; throws Error for a name of no kind.
VideoOutputKind OutputKindOf(const std::string& path);

inline constexpr int kDefaultCrf = 12;

struct VideoOutputSettings {
  VideoOutputKind Kind = VideoOutputKind::Ffv1Matroska;
  std::int32_t Width = 0, Height = 0;
  Rate FrameRate{25, 1};
  Rate TimeBase{1, 25};   // of the timestamps given to WriteFrame
  int Crf = kDefaultCrf;  // H.264 only
};

class VideoWriter {
 public:
  // `sound`, when given, is the video whose sound streams are copied: every packet handed to
  // WriteSound is written unchanged, with its timestamps.
  VideoWriter(const std::string& path, const VideoOutputSettings& settings,
              const VideoReader* sound = nullptr);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // A frame of Width x Height at `pts` (in the settings' time base); pts increase.
  void WriteFrame(const Picture& picture, std::int64_t pts);
  // A packet of a sound stream of the `sound` video (its stream index and time base).
  void WriteSound(const AVPacket* packet);
  // A generated sound: 16-bit samples, interleaved, at `rate` per second. For test clips and the
  // sample; call before the first frame.
  void AddPcmSound(int rate, int channels);
  void WritePcm(const std::int16_t* samples, int frames);

  // Ends the encoding and completes the temporary file; then Commit renames it into place.
  void Finish();
  void Commit();
  // Whether sound streams are copied (a folder of pictures keeps none).
  bool KeepsSound() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vyrn
