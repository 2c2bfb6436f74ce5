// `vyrn video` beside FFmpeg's own transcode of the same clip: a 3840 x 1080 side-by-side H.264
// clip (10 s at 30 fps with AAC sound, made here by ffmpeg) interlaced to 1920 x 1080 FFV1, and
// ffmpeg cropping it to one view into FFV1 as well. Runs alternate, so that both meet the same
// machine; median and worst of each, frames per second and the ratio of the medians.
//
//   vyrn_bench_video [--runs N]   (default 3; needs ffmpeg on the PATH)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;

using vyrn::bench::RunQuietly;

double TimedMs(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  if (RunQuietly(argv) != 0) {
    std::fprintf(stderr, "vyrn_bench_video: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Spread {
  double median, worst;
};
Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  if (RunQuietly({"ffmpeg", "-version"}) != 0) {
    std::printf("vyrn_bench_video: no ffmpeg on the PATH, skipped\n");
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / ("vyrn-bench-video-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string in = (dir / "clip_SBS.mp4").string();
  // Two moving test pictures side by side, as a 3D film's views; H.264 4:2:0 as films come.
  const std::string seconds = std::to_string(kFrames / 30);
  if (RunQuietly({"ffmpeg",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=size=1920x1080:rate=30:duration=" + seconds,
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=size=1920x1080:rate=30:duration=" + seconds,
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=frequency=440:duration=" + seconds,
                  "-filter_complex",
                  "[0:v][1:v]hstack[v]",
                  "-map",
                  "[v]",
                  "-map",
                  "2:a",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-crf",
                  "20",
                  "-pix_fmt",
                  "yuv420p",
                  "-c:a",
                  "aac",
                  in}) != 0) {
    std::fprintf(stderr, "vyrn_bench_video: ffmpeg could not make the clip\n");
    return 1;
  }
  const std::string ours = (dir / "vyrn.mkv").string(), theirs = (dir / "ffmpeg.mkv").string(),
                    theirsSliced = (dir / "ffmpeg-sliced.mkv").string();
  const std::vector<std::string> vyrn = {VYRN_TOOL, "video", "--size", "1920x1080", "-q", "-o", ours, in};
  const std::vector<std::string> ffmpeg = {"ffmpeg", "-y",   "-i",       in,     "-vf",  "crop=1920:1080:0:0",
                                           "-c:v",   "ffv1", "-pix_fmt", "bgr0", "-c:a", "copy",
                                           theirs};
  // FFmpeg with the FFV1 settings `vyrn video` writes (version 3, 16 slices coded at once).
  const std::vector<std::string> ffmpegSliced = {
      "ffmpeg",    "-y",   "-i",        in,  "-vf",      "crop=1920:1080:0:0",
      "-c:v",      "ffv1", "-level",    "3", "-slices",  "16",
      "-slicecrc", "1",    "-g",        "1", "-pix_fmt", "bgr0",
      "-c:a",      "copy", theirsSliced};
  std::vector<double> a, b, c;
  for (int r = 0; r < runs; ++r) {
    a.push_back(TimedMs(vyrn));
    b.push_back(TimedMs(ffmpeg));
    c.push_back(TimedMs(ffmpegSliced));
  }
  const Spread sa = Of(a), sb = Of(b), sc = Of(c);
  std::printf("Video: 3840 x 1080 side-by-side H.264 (%d frames, AAC sound) to 1920 x 1080 FFV1, %d runs\n",
              kFrames, runs);
  const auto row = [](const char* what, const Spread& s) {
    std::printf("  %-52s median %8.0f ms  worst %8.0f ms  %6.1f fps\n", what, s.median, s.worst,
                kFrames * 1000.0 / s.median);
  };
  row("vyrn video (interlaced, sound copied)", sa);
  row("ffmpeg -vf crop -c:v ffv1 -pix_fmt bgr0", sb);
  row("ffmpeg, FFV1 version 3 with 16 slices as vyrn writes", sc);
  std::printf("  ratio vyrn / ffmpeg: %.2f (target at most 1.10); vyrn / ffmpeg with slices: %.2f\n",
              sa.median / sb.median, sa.median / sc.median);
  fs::remove_all(dir);
  return 0;
}
