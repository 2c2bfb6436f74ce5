// Writes the sample 3D clip: three seconds of a side-by-side video (two views of 640 x 360) with a
// tone, as FFV1 in Matroska, named with the _SBS tag so that `vyrn video` finds its layout.
//
//   make_video_sample [FOLDER]   writes FOLDER/sample_SBS.mkv (default: the current folder)
#include <cstdio>
#include <exception>
#include <string>

#include "samples/VideoSample.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_video_sample [FOLDER]\n");
    return 2;
  }
  const std::string folder = argc == 2 ? argv[1] : ".";
  vyrn::sample::ClipSpec spec;
  spec.ViewWidth = 640;
  spec.ViewHeight = 360;
  spec.Frames = 72;
  spec.Grain = 0;  // smooth: the file stays small
  try {
    vyrn::sample::WriteClip(folder + "/sample_SBS.mkv", spec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_video_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
