#pragma once
// A generated 3D clip: a few discs at different depths drifting across a textured backdrop, seen
// from several viewpoints, with a tone on the sound track. Every pixel carries fine texture, so
// that a view, a frame or a sub-pixel taken from the wrong place shows.
#include <cstdint>
#include <string>

#include "common/Picture.h"
#include "video/VideoLayout.h"

namespace vyrn::sample {

struct ClipSpec {
  VideoLayout Layout;
  std::int32_t ViewWidth = 320, ViewHeight = 240;
  int Frames = 72;
  int FpsNum = 24, FpsDen = 1;
  bool Sound = true;  // a 440 Hz tone, 48 kHz stereo 16-bit PCM
  int Grain = 31;     // the texture's strength, 0 to 31; a file shrinks with less
};

// View `view` (from 0, leftmost first) of frame `frame`.
Picture DrawView(const ClipSpec& spec, int frame, int view);
// The frame holding every view, laid out as the clip's layout says.
Picture DrawFrame(const ClipSpec& spec, int frame);
// The clip as FFV1 (lossless RGB) in Matroska, or whatever kind the name asks for.
void WriteClip(const std::string& path, const ClipSpec& spec);

}  // namespace vyrn::sample
