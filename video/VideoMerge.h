#pragma once
// `vyrn video` as a function: every frame of a video merged from its views into an interlaced
// video (VideoWriter.h for the kinds of output), its sound streams copied unchanged, its
// timestamps and frame rate kept.
//
// The work runs in three stages at once, joined by queues of a few frames each: reading and
// decoding (the decoder on its own threads), the merge of each frame (on the engine's threads),
// encoding and writing. Memory stays at a few frames whatever the video's length.
//
// Errors throw VideoError naming the video or the output; a run stopped through `stop` throws
// VideoStopped. Either way nothing is left under the output's name (an earlier file stays).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framing/Framing.h"
#include "interlace/Interlace.h"
#include "video/VideoLayout.h"
#include "video/VideoWriter.h"

namespace vyrn {

struct VideoMergeSettings {
  VideoLayout Layout;
  InterlaceParams Params;         // W, H, P, A, flip and hard edge; the crop from Crop
  std::optional<FrameRect> Crop;  // in the pixels of one view; none: centred, as for photos
  int Crf = kDefaultCrf;
};

struct VideoProgress {
  std::int64_t Frames = 0;  // written so far
  std::int64_t Total = 0;   // the video's frame count as announced; 0 when unknown
  double Fps = 0;           // frames written per second so far
};

struct VideoMergeReport {
  std::int64_t Frames = 0;
  bool SoundKept = false;     // some sound stream was copied
  bool SoundDropped = false;  // the video has sound that the output cannot keep (PNG frames)
};

// The crop a video's views get when none is given: the centred crop of a photo of the view's size.
FrameRect DefaultVideoCrop(std::int32_t viewWidth, std::int32_t viewHeight, std::int32_t W, std::int32_t H);

// `progress` is called on the calling thread after each frame written (and may set `stop`).
VideoMergeReport MergeVideo(const std::string& input, const std::string& output,
                            const VideoMergeSettings& settings,
                            const std::function<void(const VideoProgress&)>& progress = {},
                            const std::atomic<bool>* stop = nullptr);

}  // namespace vyrn
