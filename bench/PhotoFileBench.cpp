// Timings of a whole merge of large PNG photos against decoding the same files alone with libpng,
// the PNG row beside the JPEG merge figures of vyrn_bench_engine. Best of several runs with a
// steady clock; nothing here is a pass/fail test.
//
//   vyrn_bench_photo_files [--threads N]   N: the thread count of the first merge row (default:
//                                          one per core); a second row uses 2
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "interlace/Interlace.h"
#include "photos/PictureLoading.h"

namespace fs = std::filesystem;
using namespace vyrn;

namespace {

constexpr int kW = 1920, kH = 1080, kViews = 8;
// The photos are 4:3 while the output is 16:9, so MergeParams has to crop them. The view generator
// and the crop both read these sizes, so they change together.
constexpr int kPhotoW = 4000, kPhotoH = 3000;

// Keeps the minimum rather than the mean, because interference from the rest of the system makes a
// run longer. The body runs several times, so it must be repeatable; with zero runs the result
// stays 1e300.
double BestMs(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// A rendered-looking view: smooth light, a few edges, a little noise, shifted a step per view.
// Written with zlib's fastest level, as renderers commonly save.
void WriteViewPng(const fs::path& path, int view) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, kPhotoW, kPhotoH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(kPhotoW * 3);
  // A different seed per view keeps the grain from repeating between photos. Unsigned arithmetic
  // makes the wraparound in the generator well defined.
  std::uint32_t noise = 977u + view;
  for (int y = 0; y < kPhotoH; ++y) {
    for (int x = 0; x < kPhotoW; ++x) {
      noise = noise * 22695477u + 1u;
      const int xs = x + 9 * view;
      // Band edges move 9 pixels left per view: the edge at x = 250 in view 0 falls at x = 241 in
      // view 1. The light term below uses plain x, so it stays put.
      const int band = (xs / 250 + y / 180) % 3;
      // The shift keeps the top three bits of the noise, adding 0 to 7; the low bits of such a
      // generator repeat quickly.
      const int base = 60 + (x + y) / 60 + band * 35 + static_cast<int>(noise >> 29);
      // The clamp matters at the bright end: in view 0 at x = 3999, y = 2999, base is at least 60
      // + 116 + 35 = 211, and adding 74 gives 285, which would wrap in a byte.
      row[3 * x] = static_cast<png_byte>(std::clamp(base + y / 40, 0, 255));
      row[3 * x + 1] = static_cast<png_byte>(std::clamp(base, 0, 255));
      row[3 * x + 2] = static_cast<png_byte>(std::clamp(base - xs / 50 + 60, 0, 255));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the buffered tail to disk, so main can read the full file size afterwards.
  std::fclose(file);
}

std::vector<std::string> Photos(const fs::path& dir) {
  std::vector<std::string> paths;
  for (int k = 0; k < kViews; ++k) paths.push_back((dir / ("view" + std::to_string(k + 1) + ".png")).string());
  return paths;
}

// libpng alone: decode the file to blue-green-red rows into one reused buffer.
void DecodeOnly(const std::string& path, std::vector<png_byte>& pixels) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot read " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_bgr(png);
  // Applies the channel swap requested above, so it must come after that request and before the
  // row size is read.
  png_read_update_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  // For these photos this is 12000 x 3000 = 36,000,000 bytes. Later calls of the same size reuse
  // the storage, so allocation weighs on the first decode alone.
  pixels.resize(stride * h);
  // One pass over the rows is enough because WriteViewPng saves without interlacing.
  for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels.data() + stride * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

InterlaceParams MergeParams() {
  InterlaceParams p;
  p.W = kW, p.H = kH, p.P = 12792, p.A = 16667;
  p.CropWidth = kPhotoW;
  // Multiplying first keeps the integer division exact: 4000 * 9 / 16 = 2250. The centred crop
  // then starts at (3000 - 2250) / 2 = 375.
  p.CropHeight = kPhotoW * 9 / 16;
  p.CropTop = (kPhotoH - p.CropHeight) / 2;
  return p;
}

void Row(const std::string& what, double ms, const std::string& note = "") {
  std::printf("  %-44s %10.2f ms  %s\n", what.c_str(), ms, note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Text that is not a number parses as 0 and becomes one thread; any other argument form leaves
    // the default.
    if (argc == 3 && std::strcmp(argv[1], "--threads") == 0) threads = std::max(1, std::atoi(argv[2]));
    std::printf("Whole merge, %d PNG photos of %d x %d to %d x %d\n", kViews, kPhotoW, kPhotoH, kW, kH);
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vyrn-bench-png-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    const fs::path dir = pattern;
    std::uintmax_t fileBytes = 0;
    for (int k = 0; k < kViews; ++k) {
      WriteViewPng(Photos(dir)[k], k);
      fileBytes += fs::file_size(Photos(dir)[k]);
    }
    std::printf("  (%.1f MB of PNG in all)\n", fileBytes / 1e6);

    constexpr int kRuns = 3;
    std::vector<png_byte> pixels;
    const double tDecode = BestMs(kRuns, [&] {
      for (const std::string& path : Photos(dir)) DecodeOnly(path, pixels);
    });
    Row("libpng decode alone, one after another", tDecode);
    const double tLoad = BestMs(kRuns, [&] {
      for (const std::string& path : Photos(dir)) {
        Picture photo;
        LoadPhotoFile(path, photo);
      }
    });
    char note[96];
    std::snprintf(note, sizeof note, "%.2f x the decode time", tLoad / tDecode);
    Row("LoadPhotoFile, one after another", tLoad, note);
    std::vector<int> counts = {threads};
    // Skips the second row when it would repeat the first.
    if (threads != 2) counts.push_back(2);
    for (const int t : counts) {
      const double tMerge = BestMs(kRuns, [&] {
        // Declared inside the timed body so each run starts from empty results; creating and
        // freeing them counts towards the time.
        Picture work;
        std::vector<Picture> strips;
        Interlace(Photos(dir), MergeParams(), work, strips, {}, {}, {EnginePath::Fast, t});
      });
      // The baseline decodes one file after another, so a merge on several threads can come out
      // below 1: 200 ms against 400 ms prints 0.50.
      std::snprintf(note, sizeof note, "%.2f x the decode time", tMerge / tDecode);
      Row("merge, " + std::to_string(t) + " threads", tMerge, note);
    }
    fs::remove_all(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyrn_bench_photo_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
