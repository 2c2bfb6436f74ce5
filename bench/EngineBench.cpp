// Timings of the interlacing engine and the calibration pattern, reference against fast, and of a
// whole merge of large JPEG photos against decoding the same files alone. Best of several runs
// with a steady clock; nothing here is a pass/fail test.
//
//   vyrn_bench_engine [--threads N] [--avx2] [SECTION...]
//                                        the sections stage3, sweep (once per vector width the processor
//                                        has), pattern, merge, eightk (default: all)
//                                        and process (whole vyrn runs, only when named); N
//                                        is the thread count of the "all threads" rows (default:
//                                        one per core); --avx2: the engine's vectors at most
//                                        AVX2 wide, as on a processor without AVX-512 byte permutes
//   vyrn_bench_engine --merge-once DIR N one merge of DIR's photos on N threads (used for the
//                                        peak-memory figure, measured in a child process)
//   vyrn_bench_engine --write-photos DIR the merge's photos, to look at or to time by hand
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "calibration/TestPattern.h"
#include "common/Arith.h"
#include "interlace/EngineDetail.h"
#include "interlace/Interlace.h"
#include "output/BmpWriter.h"
#include "photos/PictureLoading.h"

namespace fs = std::filesystem;
using namespace vyrn;
using bench::BestMs;
using bench::Row;

namespace {

constexpr int kW = 1920, kH = 1080, kViews = 8;
constexpr int kPhotoW = 4000, kPhotoH = 3000;
constexpr std::int32_t kP = 12792;
constexpr std::int64_t kA = 16667;  // angle 5

std::string Times(double ratio, const char* word) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1fx %s", ratio, word);
  return text;
}

InterlaceParams MergeParams(std::int32_t P = kP) {
  InterlaceParams p;
  p.W = kW;
  p.H = kH;
  p.P = P;
  p.A = kA;
  // The 16:9 band across the middle of a 4:3 photo.
  p.CropWidth = kPhotoW;
  p.CropHeight = kPhotoW * 9 / 16;
  p.CropLeft = 0;
  p.CropTop = (kPhotoH - p.CropHeight) / 2;
  return p;
}

// ---- Stage 3 ----

void BenchStage3(int threads) {
  std::printf("Stage 3, %d x %d, %d views (P %d, angle 5)\n", kW, kH, kViews, kP);
  std::mt19937 rng(1);
  std::vector<Picture> strips;
  for (int k = 0; k < kViews; ++k) {
    Picture s(ComputeStripWidth(kW, kViews), kH);
    for (std::size_t i = 0; i < s.ByteCount(); ++i) s.Data()[i] = static_cast<std::uint8_t>(rng());
    strips.push_back(std::move(s));
  }
  InterlaceParams p = MergeParams();
  Picture ref, fast1, fastN;
  const double tRef = BestMs(3, [&] { MapSubPixels(strips, p, ref, {EnginePath::Reference, 1}); });
  const double t1 = BestMs(15, [&] { MapSubPixels(strips, p, fast1, {EnginePath::Fast, 1}); });
  const double tN = BestMs(30, [&] { MapSubPixels(strips, p, fastN, {EnginePath::Fast, threads}); });
  // Two baselines for "a plain copy of the output's bytes": into a buffer copied to before (its
  // pages mapped and likely in cache: warm) and into freshly allocated memory (every page faulted
  // in by the copy itself: cold), which is what producing a new output picture costs.
  const std::size_t outBytes = ref.ByteCount();
  std::vector<std::uint8_t> copy(outBytes);
  const double tWarm = BestMs(30, [&] {
    std::memcpy(copy.data(), fast1.Data(), outBytes);
    asm volatile("" : : "r"(copy.data()) : "memory");
  });
  double tCold = 1e300;
  for (int run = 0; run < 30; ++run) {
    // Straight from the system: malloc would hand back the pages of the run before.
    void* mapped = mmap(nullptr, outBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("out of memory");
    std::uint8_t* fresh = static_cast<std::uint8_t*>(mapped);
    tCold = std::min(tCold, BestMs(1, [&] {
                       std::memcpy(fresh, fast1.Data(), outBytes);
                       asm volatile("" : : "r"(fresh) : "memory");
                     }));
    munmap(mapped, outBytes);
  }
  Row("reference (sheet, then every sub-pixel)", tRef);
  Row("fast, 1 thread", t1, Times(tRef / t1, "faster than reference"));
  Row("fast, " + std::to_string(threads) + " threads", tN,
      Times(tRef / tN, "faster than reference") + ", " + Times(tN / tCold, "a cold memcpy") + ", " +
          Times(tN / tWarm, "a warm one"));
  char bytes[96];
  std::snprintf(bytes, sizeof bytes, "memcpy of the output's %.1f MB, cold", outBytes / 1e6);
  Row(bytes, tCold, "(to freshly allocated memory)");
  std::snprintf(bytes, sizeof bytes, "memcpy of the output's %.1f MB, warm", outBytes / 1e6);
  Row(bytes, tWarm, "(to the same buffer again)");
  std::printf("  outputs identical: %s\n\n", ref == fast1 && ref == fastN ? "yes" : "NO");
}

// ---- Stage 3 over every setting ----

// The literal chain of stage 3, written as directly as the rules read: one long double operation
// per step, no checks (every ViewStep here is positive), conversions without rounding-mode
// switches. The baseline a fast path must beat on every setting, not only on a lucky one.
__attribute__((target_clones("sse3", "default"))) void DirectStage3(const std::vector<Picture>& strips,
                                                                    std::int32_t W, std::int32_t H,
                                                                    std::int64_t A, std::int64_t V,
                                                                    Picture& work) {
  const std::int32_t N = static_cast<std::int32_t>(strips.size());
  const long double d = 1.0L / V * 100000000;
  for (std::int32_t y = 0; y < H; ++y) {
    const std::int32_t R = H - y;
    std::uint8_t* out = work.Row(y);
    for (std::int32_t J = 0; J < 3 * W; ++J) {
      const std::int32_t s = J % 3;
      const long double u = static_cast<long double>(J) * A + static_cast<long double>(R) * 10000;
      const std::int64_t f = static_cast<std::int64_t>(__builtin_rintl(u / V * 10000));
      const long double views = static_cast<long double>(f) / 10000;
      const std::int64_t band = static_cast<std::int64_t>(views);
      const long double frac = views - band;
      const std::int64_t g = static_cast<std::int64_t>(__builtin_rintl((1 - frac) * V));
      const std::int64_t k = band % N;
      const std::uint8_t c1 = strips[k].Row(y)[3 * (J / N) + 2 - s];
      std::uint8_t value = c1;
      if (g <= 10000) {
        const long double w = static_cast<long double>(g) / 10000 - (g == 10000 ? 1 : 0);
        const std::int64_t k2 = static_cast<std::int64_t>((d + f) / 10000) % N;
        const std::uint8_t c2 = strips[k2].Row(y)[3 * (J / N) + 2 - s];
        value = static_cast<std::uint8_t>(__builtin_rintl((1 - w) * c2 + w * c1));
      }
      out[J + 2 - 2 * s] = value;
    }
  }
}

struct SweepSetting {
  std::int32_t P = 0, N = 0;
  const char* angle = "";
};

// This machine's speed can change by half within seconds, so a setting's runs are spread over
// separate passes of the whole sweep, each pass timing every setting once in a shuffled order, and
// the best is kept: a slow spell then costs every setting alike instead of landing on the few
// timed in it.
void BenchSweep(bool quick, const char* width) {
  static const std::int32_t kPs[] = {500,   1000,  2000,  4000,  6000,  8000,  9000,  10000,
                                     12000, 16000, 20000, 24000, 30000, 32000, 10590, 12792};
  static const char* kAngles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
  static const std::int32_t kNs[] = {2, 3, 5, 8};
  const int passes = quick ? 1 : 4;
  std::printf(
      "Stage 3 over every setting, %d x %d, 1 thread, %s passes: P in 16 values x angle in 8 x N in 4, best "
      "of %d passes\n",
      kW, kH, width, passes);
  std::mt19937 rng(2);
  struct Result {
    SweepSetting setting;
    double ms;
  };
  std::vector<std::vector<Picture>> stripsOf;
  std::vector<Result> results;
  for (const std::int32_t N : kNs) {
    std::vector<Picture> strips;
    for (int k = 0; k < N; ++k) {
      Picture s(ComputeStripWidth(kW, N), kH);
      for (std::size_t i = 0; i < s.ByteCount(); ++i) s.Data()[i] = static_cast<std::uint8_t>(rng());
      strips.push_back(std::move(s));
    }
    stripsOf.push_back(std::move(strips));
    for (const std::int32_t P : kPs)
      for (const char* angle : kAngles) results.push_back({{P, N, angle}, 1e300});
  }
  bool identical = true;
  double directWorst = 0;
  Picture fast;
  std::vector<std::size_t> order(results.size());
  std::iota(order.begin(), order.end(), 0);
  for (int pass = 0; pass < passes; ++pass) {
    // In another order each time, so that a spell that recurs with the passes' rhythm does not
    // meet the same settings again.
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t at : order) {
      Result& r = results[at];
      const std::vector<Picture>& strips =
          stripsOf[std::find(std::begin(kNs), std::end(kNs), r.setting.N) - std::begin(kNs)];
      InterlaceParams p;
      p.W = kW;
      p.H = kH;
      p.P = r.setting.P;
      p.A = AngleValueFromText(r.setting.angle);
      r.ms = std::min(r.ms, BestMs(1, [&] { MapSubPixels(strips, p, fast, {EnginePath::Fast, 1}); }));
      // The exact comparison on a few settings per N keeps the sweep short.
      if (pass == 0 && r.setting.N == 8 && (p.P == 8000 || p.P == 10590)) {
        Picture direct(kW, kH);
        const double tDirect = BestMs(
            1, [&] { DirectStage3(strips, kW, kH, p.A, ComputeViewStep(p.P, r.setting.N, p.A), direct); });
        directWorst = std::max(directWorst, tDirect);
        identical = identical && direct == fast;
      }
    }
  }
  std::vector<double> at8;
  Result worst8{}, worstAll{};
  for (const Result& r : results) {
    if (r.setting.N == 8) {
      at8.push_back(r.ms);
      if (r.ms > worst8.ms) worst8 = r;
    }
    if (r.ms > worstAll.ms) worstAll = r;
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::vector<double> all;
  for (const Result& r : results) all.push_back(r.ms);
  char note[128];
  std::snprintf(note, sizeof note, "worst %.2f ms (%.2fx the median) at P %d, angle %s", worst8.ms,
                worst8.ms / median(at8), worst8.setting.P, worst8.setting.angle);
  Row("N = 8: median", median(at8), note);
  std::snprintf(note, sizeof note, "worst %.2f ms (%.2fx the median) at P %d, angle %s, N %d", worstAll.ms,
                worstAll.ms / median(all), worstAll.setting.P, worstAll.setting.angle, worstAll.setting.N);
  Row("every N: median", median(all), note);
  Row("direct long double transcription, slowest", directWorst, "(N 8, P 8000 and 10590, every angle)");
  std::printf("  direct transcription and fast identical: %s\n", identical ? "yes" : "NO");
  std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.ms > b.ms; });
  std::printf("  slowest settings:");
  for (std::size_t i = 0; i < std::min<std::size_t>(results.size(), 8); ++i)
    std::printf(" %d/%s/%d %.1f ms;", results[i].setting.P, results[i].setting.angle, results[i].setting.N,
                results[i].ms);
  std::printf("\n\n");
}

// ---- Whole process ----

double CpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one run of `vyrn merge` (user and system), or -1 when it fails.
double MergeProcessCpu(const std::string& vyrn, const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(vyrn.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(vyrn.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return CpuSeconds(usage);
}

// `vyrn merge` as a whole process over every setting of the sweep, with photos the size of their
// strips (so that stage 3 is most of the work), against the CPU time of the direct long double
// transcription of stage 3 alone, the fastest one over the settings (so every ratio is an upper
// bound). Meant to run held to one core (bench/run.sh uses taskset -c 0). Best of three per
// setting, each from another pass.
void BenchProcess(const std::string& vyrn) {
  static const std::int32_t kPs[] = {500,   1000,  2000,  4000,  6000,  8000,  9000,  10000,
                                     12000, 16000, 20000, 24000, 30000, 32000, 10590, 12792};
  static const char* kAngles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
  static const std::int32_t kNs[] = {2, 3, 5, 8};
  std::printf(
      "Whole vyrn merge, %d x %d from BMP photos of the strips' size, every sweep setting (CPU time)\n", kW,
      kH);
  char pattern[] = "/tmp/vyrn-bench-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;
  std::mt19937 rng(3);
  double directBest = 1e300;
  struct Result {
    std::int32_t P, N;
    const char* angle;
    std::vector<std::string> args;
    double cpu;
  };
  std::vector<Result> results;
  std::vector<std::vector<Picture>> stripsOf;
  for (const std::int32_t N : kNs) {
    const std::int32_t stripWidth = ComputeStripWidth(kW, N);
    std::vector<std::string> photos;
    std::vector<Picture> strips;
    for (int k = 0; k < N; ++k) {
      Picture photo(stripWidth, kH);
      for (std::size_t i = 0; i < photo.ByteCount(); ++i) photo.Data()[i] = static_cast<std::uint8_t>(rng());
      char name[32];
      std::snprintf(name, sizeof name, "n%d-%d.bmp", N, k);
      photos.push_back((dir / name).string());
      std::ofstream(photos.back(), std::ios::binary) << EncodeBmp(photo);
      strips.push_back(std::move(photo));
    }
    stripsOf.push_back(std::move(strips));
    for (const std::int32_t P : kPs)
      for (const char* angle : kAngles) {
        std::vector<std::string> a = {
            "merge",   "--quiet",
            "--size",  std::to_string(kW) + "x" + std::to_string(kH),
            "--scale", std::to_string(P),
            "--angle", angle,
            "--crop",  "0,0," + std::to_string(stripWidth) + "," + std::to_string(kH),
            "-o",      (dir / "out.bmp").string()};
        a.insert(a.end(), photos.begin(), photos.end());
        results.push_back({P, N, angle, std::move(a), 1e300});
      }
  }
  // As in the stage 3 sweep, a setting's runs are spread over passes of the whole sweep, and so are
  // the transcription's (at one setting per N: its cost hardly depends on P and the angle).
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t n = 0; n < stripsOf.size(); ++n) {
      Picture direct(kW, kH);
      const std::int64_t A = AngleValueFromText("4.5");
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      DirectStage3(stripsOf[n], kW, kH, A, ComputeViewStep(10590, kNs[n], A), direct);
      getrusage(RUSAGE_SELF, &after);
      directBest = std::min(directBest, CpuSeconds(after) - CpuSeconds(before));
    }
    std::shuffle(results.begin(), results.end(), rng);
    for (Result& r : results) r.cpu = std::min(r.cpu, MergeProcessCpu(vyrn, r.args));
  }
  fs::remove_all(dir);
  std::vector<double> cpu;
  for (const Result& r : results) cpu.push_back(r.cpu);
  std::sort(cpu.begin(), cpu.end());
  const auto worst = *std::max_element(results.begin(), results.end(),
                                       [](const Result& a, const Result& b) { return a.cpu < b.cpu; });
  const double median = cpu[cpu.size() / 2];
  char note[160];
  std::snprintf(note, sizeof note,
                "worst %.0f ms (%.2fx the median, %.2fx the transcription) at P %d, angle %s, N %d",
                worst.cpu * 1000, worst.cpu / median, worst.cpu / directBest, worst.P, worst.angle, worst.N);
  Row("merge CPU: median", median * 1000, note);
  Row("direct transcription of stage 3 alone, CPU, fastest", directBest * 1000);
  std::printf("  median merge %.2fx the transcription\n\n", median / directBest);
}

// ---- Test pattern ----

void BenchPattern(int threads) {
  std::printf("Test pattern, %d x %d (P %d, angle 5)\n", kW, kH, kP);
  Picture ref, fast1, fastN;
  const double tRef = BestMs(3, [&] {
    ref = BuildTestPattern(kW, kH, static_cast<std::int16_t>(kP), kA, false, false,
                           {PatternPath::Reference, 1});
  });
  const double t1 = BestMs(15, [&] {
    fast1 = BuildTestPattern(kW, kH, static_cast<std::int16_t>(kP), kA, false, false, {PatternPath::Fast, 1});
  });
  const double tN = BestMs(30, [&] {
    fastN = BuildTestPattern(kW, kH, static_cast<std::int16_t>(kP), kA, false, false,
                             {PatternPath::Fast, threads});
  });
  Row("reference", tRef);
  Row("fast, 1 thread", t1, Times(tRef / t1, "faster than reference"));
  Row("fast, " + std::to_string(threads) + " threads", tN, Times(tRef / tN, "faster than reference"));
  std::printf("  outputs identical: %s\n", ref == fast1 && ref == fastN ? "yes" : "NO");
  // Every step of the test screen (P 500 to 32700 by 100, and 32766) at every angle of the list.
  static const char* kAngles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
  std::vector<double> times;
  double worst = 0;
  int worstP = 0;
  const char* worstAngle = "";
  for (int P = 500; P <= 32766; P = P == 32700 ? 32766 : P + 100)
    for (const char* angle : kAngles) {
      const std::int64_t A = AngleValueFromText(angle);
      const double ms = BestMs(1, [&] {
        fast1 =
            BuildTestPattern(kW, kH, static_cast<std::int16_t>(P), A, false, false, {PatternPath::Fast, 1});
      });
      times.push_back(ms);
      if (ms > worst) worst = ms, worstP = P, worstAngle = angle;
    }
  std::sort(times.begin(), times.end());
  char note[96];
  std::snprintf(note, sizeof note, "worst %.2f ms (%.2fx the median) at P %d, angle %s", worst,
                worst / times[times.size() / 2], worstP, worstAngle);
  Row("fast, 1 thread, every test-screen step: median", times[times.size() / 2], note);
  std::printf("\n");
}

// ---- Whole merge ----

// A photo-like view: smooth shading, mid-scale structure and fine grain, shifted a little per view
// as a camera moving sideways would see it.
void WriteViewJpeg(const fs::path& path, int view) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kPhotoW;
  cinfo.image_height = kPhotoH;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(kPhotoW * 3);
  std::uint32_t seed = 12345u + view;
  const double shift = view * 7.0;
  for (int y = 0; y < kPhotoH; ++y) {
    for (int x = 0; x < kPhotoW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const double grain = static_cast<double>(seed >> 28) - 7.5;
      const double xs = x + shift;
      const double light = 0.5 + 0.5 * std::sin(x / 700.0 + y / 900.0);
      const double shape = std::sin(xs / 41.0) * std::cos(y / 57.0) + 0.5 * std::sin((xs + y) / 13.0);
      const double v = 40 + 150 * light + 30 * shape + grain;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(v + 20 * std::sin(y / 300.0), 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(v * 0.9, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(v * 0.7 + 30 * light, 0.0, 255.0));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

std::vector<std::string> Photos(const fs::path& dir) {
  std::vector<std::string> paths;
  for (int k = 0; k < kViews; ++k)
    paths.push_back((dir / ("view" + std::to_string(k + 1) + ".jpg")).string());
  return paths;
}

// libjpeg-turbo alone: read the file, decode it to blue-green-red rows, one file after another.
// The file is read in one go and both buffers are reused, so the baseline spends nothing on
// memory that a decoder does not need to.
std::size_t DecodeOnly(const std::string& path, std::vector<std::uint8_t>& bytes,
                       std::vector<std::uint8_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
  pixels.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return bytes.size();
}

void MergeOnce(const fs::path& dir, int threads, std::int32_t P = kP) {
  Picture work;
  std::vector<Picture> strips;
  Interlace(Photos(dir), MergeParams(P), work, strips, {}, {}, {EnginePath::Fast, threads});
}

// Peak resident memory of a child process that runs one merge, in MB.
double PeakMergeMemoryMb(const char* self, const fs::path& dir, int threads) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string t = std::to_string(threads);
    execl(self, self, "--merge-once", dir.c_str(), t.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

void BenchMerge(const char* self, int threads) {
  std::printf("Whole merge, %d JPEG photos of %d x %d to %d x %d (P %d, angle 5)\n", kViews, kPhotoW, kPhotoH,
              kW, kH, kP);
  char pattern[] = "/tmp/vyrn-bench-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;
  std::uintmax_t fileBytes = 0;
  for (int k = 0; k < kViews; ++k) {
    WriteViewJpeg(dir / ("view" + std::to_string(k + 1) + ".jpg"), k);
    fileBytes += fs::file_size(dir / ("view" + std::to_string(k + 1) + ".jpg"));
  }
  std::printf("  (photos written to %s, %.1f MB of JPEG in all)\n", dir.c_str(), fileBytes / 1e6);

  // The same number of runs for the baseline and the merges, enough that on a shared machine the
  // best of them is seldom one that another program slowed down.
  constexpr int kRuns = 5;
  std::vector<std::uint8_t> bytes, pixels;
  const double tDecode = BestMs(kRuns, [&] {
    for (const std::string& path : Photos(dir)) DecodeOnly(path, bytes, pixels);
  });
  Row("libjpeg-turbo decode alone, one after another", tDecode);
  const double tLoad = BestMs(kRuns, [&] {
    for (const std::string& path : Photos(dir)) {
      Picture photo;
      LoadPhotoFile(path, photo);
    }
  });
  Row("LoadPhotoFile, one after another", tLoad, Times(tLoad / tDecode, "the decode time"));
  std::vector<int> counts = {threads};
  if (threads != 2) counts.push_back(2);
  for (const int t : counts) {
    const double tMerge = BestMs(kRuns, [&] { MergeOnce(dir, t); });
    char note[96];
    std::snprintf(note, sizeof note, "%.2f x the decode time, peak memory %.0f MB", tMerge / tDecode,
                  PeakMergeMemoryMb(self, dir, t));
    Row("merge, " + std::to_string(t) + " threads", tMerge, note);
  }
  // A round matching value, as people type it, at the same angle.
  constexpr std::int32_t kRoundP = 12000;
  for (const int t : counts) {
    const double tMerge = BestMs(kRuns, [&] { MergeOnce(dir, t, kRoundP); });
    char note[64];
    std::snprintf(note, sizeof note, "%.2f x the decode time", tMerge / tDecode);
    Row("merge at P " + std::to_string(kRoundP) + ", " + std::to_string(t) + " threads", tMerge, note);
  }
  fs::remove_all(dir);
  std::printf("\n");
}

// An 8K screen: 16 views of 4000 x 3000 merged to 7680 x 4320, at a round setting against the
// one the engine was first tuned on: wall time and the CPU time of all threads, best of three.
void BenchEightK(int threads) {
  constexpr int kBigViews = 16, kBigW = 7680, kBigH = 4320;
  std::printf("Merge of %d JPEG views of %d x %d to %d x %d, %d threads\n", kBigViews, kPhotoW, kPhotoH,
              kBigW, kBigH, threads);
  char pattern[] = "/tmp/vyrn-bench-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;
  std::vector<std::string> photos;
  for (int k = 0; k < kBigViews; ++k) {
    photos.push_back((dir / ("view" + std::to_string(k + 1) + ".jpg")).string());
    WriteViewJpeg(photos.back(), k);
  }
  struct Setting {
    std::int32_t P;
    const char* angle;
  };
  double wall[2] = {0, 0}, cpu[2] = {1e300, 1e300};
  const Setting settings[2] = {{8000, "3"}, {10590, "4.5"}};
  for (int s = 0; s < 2; ++s) {
    InterlaceParams p = MergeParams(settings[s].P);
    p.W = kBigW;
    p.H = kBigH;
    p.A = AngleValueFromText(settings[s].angle);
    wall[s] = BestMs(3, [&] {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      Picture work;
      std::vector<Picture> strips;
      Interlace(photos, p, work, strips, {}, {}, {EnginePath::Fast, threads});
      getrusage(RUSAGE_SELF, &after);
      cpu[s] = std::min(cpu[s], CpuSeconds(after) - CpuSeconds(before));
    });
    char note[96];
    std::snprintf(note, sizeof note, "%.2f s of CPU", cpu[s]);
    Row("P " + std::to_string(settings[s].P) + ", angle " + settings[s].angle, wall[s], note);
  }
  std::printf("  P 8000, angle 3 against P 10590, angle 4.5: %.2fx the wall time, %.2fx the CPU\n\n",
              wall[0] / wall[1], cpu[0] / cpu[1]);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--write-photos") == 0) {
      for (int k = 0; k < kViews; ++k)
        WriteViewJpeg(fs::path(argv[2]) / ("view" + std::to_string(k + 1) + ".jpg"), k);
      return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--merge-once") == 0) {
      MergeOnce(argv[2], std::atoi(argv[3]));
      return 0;
    }
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::string> sections;
    detail::VectorWidth widest = detail::VectorWidth::Avx512;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
        threads = std::max(1, std::atoi(argv[++i]));
      else if (std::strcmp(argv[i], "--avx2") == 0)
        widest = detail::VectorWidth::Avx2;
      else
        sections.push_back(argv[i]);
    }
    detail::LimitVectorWidth(widest);
    auto wanted = [&](const char* name) {
      return sections.empty() || std::find(sections.begin(), sections.end(), name) != sections.end();
    };
    std::printf("Machine: %u cores; \"all threads\" rows use %d\n\n", std::thread::hardware_concurrency(),
                threads);
    if (wanted("stage3")) BenchStage3(threads);
    if (wanted("sweep")) {
      // Every width the processor has, up to the one --avx2 allows, widest first.
      std::printf("Stage 3 %s\n\n", detail::PassWidthsLine().c_str());
      const std::vector<detail::PassWidth>& widths = detail::PassWidths();
      for (auto w = widths.rbegin(); w != widths.rend(); ++w) {
        if (!w->present || w->width > widest) continue;
        detail::LimitVectorWidth(w->width);
        BenchSweep(w->width == detail::VectorWidth::Portable, w->name);  // portable: one pass, it is slow
      }
      detail::LimitVectorWidth(widest);
    }
    if (wanted("pattern")) BenchPattern(threads);
    if (wanted("merge")) BenchMerge("/proc/self/exe", threads);
    if (wanted("eightk")) BenchEightK(threads);
    // Only when asked for: it needs the vyrn tool beside this program and a core of its own.
    if (std::find(sections.begin(), sections.end(), "process") != sections.end())
      BenchProcess((fs::read_symlink("/proc/self/exe").parent_path() / "vyrn").string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyrn_bench_engine: %s\n", e.what());
    return 1;
  }
  return 0;
}
