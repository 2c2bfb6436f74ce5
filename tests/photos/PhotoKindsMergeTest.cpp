// Merges of photo files of the newer kinds give the bytes of merging the same pixels as 24-bit
// BMP files, on the reference path (whole photos) and on the fast one (rows as they decode).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "interlace/Interlace.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/PictureEncoders.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using test::PngLayout;

// A crop reaching past the photos' right and bottom edges, so that edges and the black fill
// beyond them take part too.
InterlaceParams Params() {
  InterlaceParams p;
  p.CropLeft = 3, p.CropTop = 2, p.CropWidth = 40, p.CropHeight = 30;
  p.W = 64, p.H = 40, p.P = 8000, p.A = 16667;
  return p;
}

// The merged picture of `paths` on both engine paths, which must agree.
Picture Merge(const std::vector<std::string>& paths, const InterlaceParams& params = Params()) {
  Picture fast, reference;
  std::vector<Picture> strips;
  Interlace(paths, params, fast, strips, {}, {}, {.Path = EnginePath::Fast, .Threads = 3});
  ReleaseStrips(strips);
  Interlace(paths, params, reference, strips, {}, {}, {.Path = EnginePath::Reference});
  ReleaseStrips(strips);
  EXPECT_EQ(fast, reference) << "the engine's paths disagree";
  return fast;
}

// Three views of slightly different sizes that a palette can hold (64 colours), or grey ones in
// 16 levels for the grey layouts.
std::vector<Picture> Views(bool grey) {
  std::vector<Picture> views;
  for (int k = 0; k < 3; ++k) {
    Picture p(37 + k, 29);
    for (std::int32_t y = 0; y < p.Height(); ++y)
      for (std::int32_t x = 0; x < p.Width(); ++x) {
        std::uint8_t* px = p.Row(y) + 3 * x;
        const auto level = static_cast<std::uint8_t>(((x * 3 + y * 5 + k * 7) % 16) * 17);
        px[0] = level;
        px[1] = grey ? level : static_cast<std::uint8_t>(((x + k) % 4) * 85);
        px[2] = grey ? level : static_cast<std::uint8_t>((y % 4) * 80);
      }
    views.push_back(std::move(p));
  }
  return views;
}

std::vector<std::string> Written(const fs::path& dir, const std::vector<std::string>& files, const char* ext) {
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < files.size(); ++k) {
    paths.push_back((dir / ("view" + std::to_string(k) + ext)).string());
    test::WriteFileBytes(paths.back(), files[k]);
  }
  return paths;
}

TEST(PhotoKindsMerge, PngViewsMergeLikeTheSamePixelsAsBmp) {
  const fs::path dir = test::ScratchDir("merge-png");
  Picture bmpMerge[2];
  for (bool grey : {false, true}) {
    std::vector<std::string> bmps;
    for (const Picture& v : Views(grey)) bmps.push_back(test::Bmp24(v));
    const fs::path sub = dir / (grey ? "bmp-grey" : "bmp");
    fs::create_directories(sub);
    bmpMerge[grey] = Merge(Written(sub, bmps, ".bmp"));
    ASSERT_NE(std::count(bmpMerge[grey].Data(), bmpMerge[grey].Data() + bmpMerge[grey].ByteCount(), 0),
              static_cast<std::ptrdiff_t>(bmpMerge[grey].ByteCount()));
  }
  const std::tuple<const char*, PngLayout, bool> layouts[] = {
      {"rgb8", PngLayout::kRgb8, false},     {"palette", PngLayout::kPalette8, false},
      {"rgba", PngLayout::kRgba8, false},    {"rgb16", PngLayout::kRgb16, false},
      {"rgba16", PngLayout::kRgba16, false}, {"grey", PngLayout::kGrey8, true},
      {"grey16", PngLayout::kGrey16, true},  {"greyalpha", PngLayout::kGreyAlpha8, true},
  };
  for (const auto& [name, layout, grey] : layouts)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(name) + (interlaced ? " interlaced" : ""));
      std::vector<std::string> pngs;
      for (const Picture& v : Views(grey)) pngs.push_back(test::EncodePng(v, layout, interlaced));
      const fs::path sub = dir / (std::string(name) + (interlaced ? "-i" : ""));
      fs::create_directories(sub);
      EXPECT_EQ(Merge(Written(sub, pngs, ".png")), bmpMerge[grey]);
    }
}

TEST(PhotoKindsMerge, HeifViewsMergeLikeLibheifsPixelsAsBmp) {
  const fs::path dir = test::ScratchDir("merge-heif");
  std::vector<std::string> heifs, bmps;
  for (const Picture& v : Views(false)) {
    heifs.push_back(test::EncodeHeif(v));
    if (heifs.back().empty()) GTEST_SKIP() << "this libheif has no HEVC or AV1 encoder";
    bmps.push_back(test::Bmp24(test::LibheifDecode(heifs.back())));
  }
  fs::create_directories(dir / "bmp");
  fs::create_directories(dir / "heic");
  EXPECT_EQ(Merge(Written(dir / "heic", heifs, ".heic")), Merge(Written(dir / "bmp", bmps, ".bmp")));
}

}  // namespace
}  // namespace vyrn
