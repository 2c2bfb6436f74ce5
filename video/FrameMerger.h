#pragma once
// The merge of one video frame's views, set up once per video: every frame of a video has the
// same size, layout, crop and output geometry, so the sampling tables of the view strips and the
// stage-3 set-up are made when the merger is made, and each frame costs only the sampling and the
// mapping. The output of Merge is, byte for byte, what Interlace makes of the frame's views taken
// as photos with the same parameters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Picture.h"
#include "interlace/Interlace.h"
#include "video/VideoLayout.h"

namespace vyrn {

class FrameMerger {
 public:
  // Frames of frameWidth x frameHeight in `layout`; `params` as for Interlace, the crop in the
  // pixels of one view. `file` names the video in messages. Throws vyrn::Error for what Interlace
  // refuses (before any frame) and for frames that do not split into the layout's views.
  FrameMerger(std::int32_t frameWidth, std::int32_t frameHeight, const VideoLayout& layout,
              const InterlaceParams& params, const std::string& file, const InterlaceOptions& options = {});

  std::int32_t Views() const { return mapper_.Views(); }
  const InterlaceParams& Params() const { return params_; }

  // `frame` holds frameHeight rows of frameWidth pixels, blue, green, red, `stride` bytes apart.
  // `out` becomes W x H.
  void Merge(const std::uint8_t* frame, std::size_t stride, Picture& out);
  void Merge(const Picture& frame, Picture& out) { Merge(frame.Data(), frame.RowBytes(), out); }

 private:
  InterlaceParams params_;
  SubPixelMapper mapper_;
  std::int32_t frameWidth_ = 0, frameHeight_ = 0;
  // By view: for each strip column the frame byte it samples (-1: outside the view, black), the
  // run of columns [inside.first, inside.second) that lie inside the view (the columns never
  // decrease, so those are one run), and for each strip row the frame row (-1 likewise).
  std::vector<std::vector<std::int64_t>> columns_;
  std::vector<std::pair<std::int32_t, std::int32_t>> inside_;
  std::vector<std::int32_t> wide_;  // columns below this, in the run, have 4 bytes to read in their row
  std::vector<std::vector<std::int32_t>> rows_;
  std::vector<Picture> strips_;
};

}  // namespace vyrn
