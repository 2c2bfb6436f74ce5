// Timings of the alignment: 8 photo-like JPEG photos of 4000 x 3000 pixels (a layered scene seen
// from 8 places, each turned, scaled and shifted as a hand-held camera would leave it), aligned
// alone, and the whole `vyrn merge --align` to 1920 x 1080 beside the plain `vyrn merge` and
// `vyrn align` (bench/run.sh runs the processes under /usr/bin/time for their peak memory).
// What the alignment recovers is printed against what was put in. Best of several runs with a
// steady clock; nothing here is a pass/fail test.
//
//   vyrn_bench_align make DIR        writes DIR/photo1.jpg .. photo8.jpg (kept between runs)
//   vyrn_bench_align [--threads N] DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "align/Align.h"
#include "bench/BenchTiming.h"
#include "output/AtomicFile.h"
#include "samples/LayeredScene.h"
#include "samples/SampleJpeg.h"

namespace fs = std::filesystem;
using namespace vyrn;
using bench::BestMs;
using bench::Row;

namespace {

constexpr int kW = 4000, kH = 3000, kViews = 8;

scene::Scene Scene() {
  scene::Scene s;
  s.Width = kW, s.Height = kH;
  s.BackgroundDisparity = -4;
  s.DisparityPerRow = 10.0 / kH;  // a ground plane nearing the camera towards the bottom
  s.Discs = {{1000, 1100, 520, 6, 21}, {2900, 1700, 650, 12, 22}, {2000, 1500, 380, 20, 23},
             {900, 2300, 300, 16, 24}};
  return s;
}

scene::Misalignment Misalignment(int i) {
  // Up to a degree and a half of turn, 1.5 % of scale and 30 pixels of shift, differing view to view.
  const double t = i - (kViews - 1) / 2.0;
  return {1.5 * std::sin(1.7 * i + 0.3), 1.0 + 0.015 * std::cos(2.3 * i), 6 * t + 8 * std::sin(i),
          30 * std::sin(0.9 * i + 1)};
}

std::string PhotoName(const fs::path& dir, int i) { return (dir / ("photo" + std::to_string(i + 1) + ".jpg")).string(); }

void Make(const fs::path& dir) {
  fs::create_directories(dir);
  const scene::Scene s = Scene();
  std::vector<std::thread> threads;
  for (int i = 0; i < kViews; ++i)
    threads.emplace_back([&, i] {
      const Picture view = scene::RenderView(s, i, kViews, Misalignment(i));
      std::vector<unsigned char> rgb(static_cast<std::size_t>(kW) * kH * 3);
      for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c)
            rgb[(static_cast<std::size_t>(y) * kW + x) * 3 + c] = view.Row(y)[3 * x + 2 - c];
      WriteFileAtomically(PhotoName(dir, i), EncodeSampleJpeg(rgb, kW, kH, 92));
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "make") {
    Make(args[1]);
    return 0;
  }
  int threads = 0;
  if (args.size() >= 2 && args[0] == "--threads") {
    threads = std::stoi(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vyrn_bench_align make DIR | vyrn_bench_align [--threads N] DIR\n");
    return 2;
  }
  std::vector<std::string> photos;
  for (int i = 0; i < kViews; ++i) photos.push_back(PhotoName(args[0], i));
  std::printf("Alignment of 8 JPEG photos of %d x %d, %s threads\n", kW, kH,
              threads ? std::to_string(threads).c_str() : "all");
  Alignment a;
  AlignSettings settings;
  settings.Threads = threads;
  const double ms = BestMs(3, [&] { a = AlignPhotos(photos, settings); });
  Row("AlignPhotos (read, features, fit, frame)", ms);
  // What is left against what was put in, at the frame's corners: the middle view's ideal place
  // against each view's.
  const scene::Scene s = Scene();
  double worstY = 0, worstDeg = 0;
  const std::size_t middle = kViews / 2;
  const auto ideal = [&](std::size_t i, double X, double Y) {
    const ViewMap& v = a.Views[i];
    return scene::ToIdeal(s, Misalignment(static_cast<int>(i)),
                          {v.M[0] * X + v.M[1] * Y + v.M[2], v.M[3] * X + v.M[4] * Y + v.M[5]});
  };
  const double W = a.FrameWidth - 1, H = a.FrameHeight - 1;
  for (std::size_t i = 0; i < a.Views.size(); ++i) {
    for (const double X : {0.0, W})
      for (const double Y : {0.0, H}) worstY = std::max(worstY, std::abs(ideal(i, X, Y).Y - ideal(middle, X, Y).Y));
    const auto u0 = ideal(i, 0, 0), u1 = ideal(i, W, 0), r0 = ideal(middle, 0, 0), r1 = ideal(middle, W, 0);
    worstDeg = std::max(worstDeg, std::abs(std::atan2(u1.Y - u0.Y, u1.X - u0.X) - std::atan2(r1.Y - r0.Y, r1.X - r0.X)) *
                                      180 / 3.14159265358979323846);
  }
  std::printf("  frame %d x %d; vertical disparity left at most %.3f px, turn left at most %.4f degrees\n",
              a.FrameWidth, a.FrameHeight, worstY, worstDeg);

  // The key subject: the centre of the nearest disc, where the first photo shows it; how far
  // apart the aligned views then show it.
  const auto toStored = [&](std::size_t i, scene::Point p) { return scene::ToStored(s, Misalignment(int(i)), p); };
  const scene::Point key = toStored(0, scene::DiscCentre(s, 2, 0, kViews));
  settings.Key = KeyMode::Point;
  settings.KeyX = key.X, settings.KeyY = key.Y;
  const double keyMs = BestMs(3, [&] { a = AlignPhotos(photos, settings); });
  double lo = 1e300, hi = -1e300;
  for (std::size_t i = 0; i < a.Views.size(); ++i) {
    const ViewMap& v = a.Views[i];
    const scene::Point p = toStored(i, scene::DiscCentre(s, 2, static_cast<int>(i), kViews));
    const double det = v.M[0] * v.M[4] - v.M[1] * v.M[3];
    const double X = (v.M[4] * (p.X - v.M[2]) - v.M[1] * (p.Y - v.M[5])) / det;
    lo = std::min(lo, X), hi = std::max(hi, X);
  }
  Row("AlignPhotos with a key subject", keyMs);
  std::printf("  the key subject stands within %.3f px across the views\n", hi - lo);
  return 0;
}
