// Timings of views made from one photo and its depth map: 8 views of a 4000 x 3000 photo with a
// 16-bit depth map, on one thread and on all; the PNG encoding of one view beside it; and the
// whole `vyrn views` and `vyrn merge --depth` runs from files. Best of several runs with a steady
// clock; nothing here is a pass/fail test.
//
//   vyrn_bench_depth [--threads N]   N: the thread count of the "all threads" rows (default: one
//                                    per core)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "cli/Vyrn.h"
#include "depth/DepthViews.h"
#include "output/BmpWriter.h"
#include "output/PngWriter.h"

namespace fs = std::filesystem;
using namespace vyrn;
using bench::BestMs;
using bench::Row;

namespace {

constexpr int kW = 4000, kH = 3000, kViews = 8;

// A photo-like texture: smooth colour waves with fine grain.
Picture MakePhoto() {
  std::mt19937 random(5);
  Picture photo(kW, kH);
  for (std::int32_t y = 0; y < kH; ++y) {
    std::uint8_t* p = photo.Row(y);
    for (std::int32_t x = 0; x < kW; ++x, p += 3) {
      const int grain = static_cast<int>(random() % 24);
      p[0] = static_cast<std::uint8_t>((x / 7 + y / 11) % 200 + grain);
      p[1] = static_cast<std::uint8_t>((x / 13 + 3 * y / 17) % 200 + grain);
      p[2] = static_cast<std::uint8_t>((2 * x / 19 + y / 5) % 200 + grain);
    }
  }
  return photo;
}

// Depth as a scene gives it: a floor ramp, a far wall, and near boxes with sharp edges.
DepthMap MakeDepth() {
  DepthMap depth{kW, kH, 65535, std::vector<std::uint16_t>(static_cast<std::size_t>(kW) * kH)};
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      std::uint32_t d = y > kH / 2 ? static_cast<std::uint32_t>((y - kH / 2) * 30000 / (kH / 2)) : 0;
      if (x > 600 && x < 1600 && y > 900 && y < 2400) d = 52000 + static_cast<std::uint32_t>(x - 600) * 8;
      if (x > 2200 && x < 3400 && y > 500 && y < 2000) d = 40000;
      if ((x - 2900) * (x - 2900) + (y - 2300) * (y - 2300) < 400 * 400) d = 64000;
      depth.Values[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint16_t>(d);
    }
  return depth;
}

int RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = cli::RunVyrn(args, out, err);
  if (status != 0) std::fprintf(stderr, "vyrn_bench_depth: %s", err.str().c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    std::printf("Machine: %u cores; \"all threads\" rows use %d\n\n", std::thread::hardware_concurrency(),
                threads);

    const Picture photo = MakePhoto();
    const DepthMap depth = MakeDepth();
    DepthViewSettings settings;  // 8 views, the default strength (20 pixels here), focus 0.5
    std::printf("Views from a photo and its depth map: %d views of %d x %d, 16-bit depth\n", kViews, kW, kH);
    const double tSetup =
        BestMs(5, [&] { const DepthViews views(photo, depth, settings, "photo", "depth"); });
    Row("shift tables (8 x 65536 values)", tSetup);
    const DepthViews views(photo, depth, settings, "photo", "depth");
    // Each run writes into the pictures of the run before, as `vyrn views` does view after view:
    // the best run shows the work, not the allocation of fresh memory.
    std::vector<Picture> one(kViews), all(kViews);
    const double t1 = BestMs(5, [&] {
      for (int k = 0; k < kViews; ++k) views.View(k, one[static_cast<std::size_t>(k)], 1);
    });
    const double tN = BestMs(5, [&] {
      for (int k = 0; k < kViews; ++k) views.View(k, all[static_cast<std::size_t>(k)], threads);
    });
    Row("8 views, 1 thread", t1);
    char note[96];
    std::snprintf(note, sizeof note, "%.1fx faster; %s bytes", t1 / tN,
                  one == all ? "the same" : "DIFFERENT");
    Row("8 views, " + std::to_string(threads) + " threads", tN, note);
    const double tPng = BestMs(3, [&] { EncodePng(one[0], "view"); });
    Row("PNG encoding of one view, 1 thread", tPng);

    // The whole commands from files: a BMP photo and an 8-bit BMP depth map.
    const fs::path dir = fs::temp_directory_path() / ("vyrn-bench-depth-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Picture grey(kW, kH);
    for (std::size_t i = 0; i < depth.Values.size(); ++i)
      std::memset(grey.Data() + 3 * i, depth.Values[i] >> 8, 3);
    SaveBmpFile(photo, (dir / "photo.bmp").string());
    SaveBmpFile(grey, (dir / "depth.bmp").string());
    const std::string p = (dir / "photo.bmp").string(), d = (dir / "depth.bmp").string();
    const double tViews = BestMs(3, [&] {
      RunTool({"views", "--quiet", "--depth", d, "-o", (dir / "views").string(), p});
    });
    Row("vyrn views (load, 8 views, PNG files)", tViews);
    const double tMerge = BestMs(3, [&] {
      RunTool(
          {"merge", "--quiet", "--size", "1920x1080", "--depth", d, "-o", (dir / "merged.bmp").string(), p});
    });
    Row("vyrn merge --depth to 1920 x 1080", tMerge);
    fs::remove_all(dir);
    std::printf("\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyrn_bench_depth: %s\n", e.what());
    return 1;
  }
  return 0;
}
