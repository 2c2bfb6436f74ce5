// Merges of photo files through the fast path, which samples the strips from the rows as they are
// decoded, against the reference path, which loads each photo whole: the same bytes, progress and
// errors for JPEG and BMP photos of assorted sizes, crops inside, across and beyond the photos,
// and damaged files, including damage below the rows a crop uses.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "common/Error.h"
#include "interlace/Interlace.h"
#include "output/BmpWriter.h"
#include "EngineFixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {


// Smooth shading with some detail, so that the JPEG decode's upsampling and smoothing matter.
Picture Scene(std::mt19937& rng, int w, int h) {
  Picture p(w, h);
  const int a = static_cast<int>(rng() % 7) + 1, b = static_cast<int>(rng() % 5) + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(x * a + y);
      px[1] = static_cast<std::uint8_t>((x ^ y) * b);
      px[2] = static_cast<std::uint8_t>(y * 3 + (rng() % 16));
    }
  return p;
}

// A fatal error after the last row: a second frame header where the end marker was.
std::string WithTrailingFrame(std::string jpeg) {
  jpeg.resize(jpeg.size() - 2);
  return jpeg + std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xD9", 15);
}

enum class Damage { kNone, kTrailingFrame, kTruncatedLate, kBytesFlipped, kNotAPicture };

TEST(FastPathFromFiles, GivesTheReferenceBytesAndErrors) {
  const auto dir = test::ScratchDir("interlace_photo_files");
  std::mt19937 rng(4711);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  int file = 0;
  for (int c = 0; c < 160; ++c) {
    const int n = pick(1, 5);
    std::ostringstream what;
    what << "case " << c << ":";
    std::vector<std::string> paths;
    int maxW = 0, maxH = 0;
    for (int k = 0; k < n; ++k) {
      // Now and then a photo wide and tall enough that a narrow crop leaves whole columns and
      // rows of blocks undecoded.
      const bool large = pick(0, 3) == 0;
      const int w = large ? pick(120, 260) : pick(1, 70), h = large ? pick(90, 200) : pick(1, 50);
      maxW = std::max(maxW, w), maxH = std::max(maxH, h);
      const Picture scene = Scene(rng, w, h);
      const bool bmp = pick(0, 4) == 0;
      const bool progressive = pick(0, 2) == 0;
      std::string bytes = bmp ? EncodeBmp(scene) : test::EncodeJpeg(scene, pick(40, 98), progressive);
      Damage damage = Damage::kNone;
      if (pick(0, 5) == 0) damage = static_cast<Damage>(pick(1, 4));
      if (bmp && damage != Damage::kNone) damage = Damage::kNotAPicture;
      switch (damage) {
        case Damage::kNone:
          break;
        case Damage::kTrailingFrame:
          bytes = WithTrailingFrame(bytes);
          break;
        case Damage::kTruncatedLate:
          bytes.resize(bytes.size() - static_cast<std::size_t>(pick(1, static_cast<int>(bytes.size() / 4))));
          break;
        case Damage::kBytesFlipped:
          for (int i = pick(1, 4); i > 0; --i) bytes[static_cast<std::size_t>(pick(2, static_cast<int>(bytes.size()) - 1))] ^= 0x5A;
          break;
        case Damage::kNotAPicture:
          bytes = bmp ? std::string("BM nonsense") : std::string("\xFF\xD8\xFF\xD9", 4);
          break;
      }
      const std::string path = (dir / ("p" + std::to_string(file++) + (bmp ? ".bmp" : pick(0, 1) ? ".jpg" : ".JPEG"))).string();
      test::WriteFileBytes(path, bytes);
      paths.push_back(path);
      what << " " << w << "x" << h << (bmp ? " bmp" : progressive ? " progressive" : " baseline")
           << " damage " << static_cast<int>(damage) << ";";
    }
    InterlaceParams params;
    params.W = pick(1, 60);
    params.H = pick(1, 40);
    params.P = pick(4000, 16000);
    params.A = pick(10000, 30000);
    // Crops inside the photos, across their edges, and now and then wholly beside them.
    params.CropWidth = pick(1, maxW + 10);
    params.CropHeight = pick(1, maxH + 10);
    params.CropLeft = pick(-12, maxW);
    params.CropTop = pick(-12, maxH);
    what << " crop " << params.CropLeft << "," << params.CropTop << " " << params.CropWidth << "x"
         << params.CropHeight << " out " << params.W << "x" << params.H;

    const test::Outcome reference = test::RunMerge(paths, params, {}, {EnginePath::Reference, 1});
    for (const int threads : {1, 3}) {
      const test::Outcome fast = test::RunMerge(paths, params, {}, {EnginePath::Fast, threads});
      const std::string how = what.str() + " threads " + std::to_string(threads);
      ASSERT_EQ(fast.error, reference.error) << how;
      ASSERT_EQ(fast.progress, reference.progress) << how;
      ASSERT_EQ(fast.strips, reference.strips) << how;
      ASSERT_EQ(fast.work, reference.work) << how;  // a failed run's canvas too
    }
  }
}

}  // namespace
}  // namespace vyrn
