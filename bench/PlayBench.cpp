// Live play of a quilt video in the full-screen player, as fast as frames come: a 1920 x 1080
// H.264 quilt of 4 views (2 x 2, made here by ffmpeg, 600 frames) interlaced to 1920 x 1080 and
// painted by the player window on Qt's offscreen platform. The player's clock is held at the
// next frame's time (and half a frame), so every frame is due the moment it is ready and none
// may be dropped.
//
//   vyrn_bench_play [--frames N]   (default 600; needs ffmpeg on the PATH)
#include <sched.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProcess.h"
#include "bench/BenchTiming.h"
#include "video/FrameMerger.h"
#include "output/gui/VideoPlayer.h"

using vyrn::bench::RunQuietly;

// What the per-video set-up saves: making a frame merger (the strips' sampling tables and stage
// 3's tables for the geometry) against merging one frame with it, 1920 x 1080 out of a quilt of 4
// views of 960 x 540.
void SetUpRows() {
  vyrn::InterlaceParams params;
  params.W = 1920, params.H = 1080, params.P = 8000, params.A = 16667;
  params.CropWidth = 960, params.CropHeight = 540;
  const vyrn::VideoLayout quilt{vyrn::VideoLayoutKind::Quilt, {2, 2}};
  vyrn::Picture frame(1920, 1080), out;
  for (std::int32_t y = 0; y < 1080; ++y)
    for (std::size_t x = 0; x < frame.RowBytes(); ++x)
      frame.Row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  std::optional<vyrn::FrameMerger> merger;
  const double setUp = vyrn::bench::BestMs(5, [&] { merger.emplace(1920, 1080, quilt, params, "bench"); });
  const double perFrame = vyrn::bench::BestMs(20, [&] { merger->Merge(frame, out); });
  std::printf("Frame merge, 1920 x 1080 from a 2 x 2 quilt of 960 x 540 views (best of runs):\n");
  vyrn::bench::Row("set-up, once per video", setUp);
  vyrn::bench::Row("one frame: strips sampled and stage 3", perFrame);
}

int main(int argc, char** argv) {
  int frames = 600;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(10, std::atoi(argv[++i]));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (RunQuietly({"ffmpeg", "-version"}) != 0) {
    std::printf("vyrn_bench_play: no ffmpeg on the PATH, skipped\n");
    return 0;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vyrn-bench-play-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string clip = (dir / "quilt_qs2x2a1.78.mp4").string();
  if (RunQuietly({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-frames:v",
                  std::to_string(frames), "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt",
                  "yuv420p", clip}) != 0) {
    std::fprintf(stderr, "vyrn_bench_play: ffmpeg could not make the clip\n");
    return 1;
  }
  SetUpRows();
  vyrn::InterlaceParams params;
  params.W = 1920, params.H = 1080, params.P = 8000, params.A = 16667;
  // The crop of the player as the window gives it: the whole 960 x 540 view.
  params.CropWidth = 960, params.CropHeight = 540;
  const double frameSeconds = 1.0 / 60;
  double shownAt = -frameSeconds;  // the first frame is due at once
  vyrn::VideoScreen screen(nullptr, QString::fromStdString(clip), {vyrn::VideoLayoutKind::Quilt, {2, 2}},
                           params, [&] { return shownAt + 1.5 * frameSeconds; });
  screen.setGeometry(0, 0, 1920, 1080);
  screen.show();
  int shown = 0;
  std::int64_t last = -1;
  const auto t0 = std::chrono::steady_clock::now();
  while (shown < frames) {
    screen.Tick();
    if (screen.ShownIndex() != last) {
      last = screen.ShownIndex();
      shownAt = last * frameSeconds;
      screen.repaint();  // painted at once into the offscreen surface
      ++shown;
    } else {
      std::this_thread::yield();
    }
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(120)) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cpu_set_t cpus;
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("Live play: 1920 x 1080 H.264 quilt of 4 views to 1920 x 1080, offscreen, %d cores\n", usable);
  std::printf(
      "  %d frames in %.2f s: %.1f fps, %lld dropped (target at least 60 fps, 30 on 2 cores, none dropped)\n",
      shown, seconds, shown / seconds, static_cast<long long>(screen.Dropped()));
  fs::remove_all(dir);
  return 0;
}
