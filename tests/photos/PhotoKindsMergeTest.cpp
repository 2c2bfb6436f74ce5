// Merges of photo files of the newer kinds give the bytes of merging the same pixels as 24-bit
// BMP files, on the reference path (whole photos) and on the fast one (rows as they decode).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "interlace/Interlace.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/HeifEncoders.h"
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

// JPEG streams under other names and GIF files, read by their content, merge like their decoded
// pixels as BMP files.
TEST(PhotoKindsMerge, JpegAndGifByContentMergeLikeTheirPixelsAsBmp) {
  const fs::path dir = test::ScratchDir("merge-by-content");
  std::vector<std::string> jpegs, gifs, jpegBmps, gifBmps;
  int k = 0;
  for (const Picture& v : Views(false)) {
    jpegs.push_back(test::EncodeJpeg(v, 90));
    jpegBmps.push_back(test::Bmp24(DecodeJpeg(test::Bytes(jpegs.back()), jpegs.back().size())));
    std::vector<std::uint8_t> indices(std::size_t(v.Width()) * v.Height());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>((i * 7 + i / 5 + k) % 4);
    gifs.push_back(test::Gif({.screenWidth = v.Width(), .screenHeight = v.Height(), .width = v.Width(),
                              .height = v.Height(), .indices = indices}));
    gifBmps.push_back(test::Bmp24(DecodeGif(test::Bytes(gifs.back()), gifs.back().size())));
    ++k;
  }
  for (const char* sub : {"jfif", "noext", "gif", "bmp-jpeg", "bmp-gif"}) fs::create_directories(dir / sub);
  const Picture jpegMerge = Merge(Written(dir / "bmp-jpeg", jpegBmps, ".bmp"));
  EXPECT_EQ(Merge(Written(dir / "jfif", jpegs, ".jfif")), jpegMerge);
  EXPECT_EQ(Merge(Written(dir / "noext", jpegs, "")), jpegMerge);
  EXPECT_EQ(Merge(Written(dir / "gif", gifs, ".gif")), Merge(Written(dir / "bmp-gif", gifBmps, ".bmp")));
}

// An MPO file's views merge like its JPEG streams cut out unchanged into files of their own.
TEST(PhotoKindsMerge, MultiPictureFileMergesLikeItsStreamsCutOut) {
  const fs::path dir = test::ScratchDir("merge-mpo");
  std::vector<std::string> jpegs;
  for (const Picture& v : Views(false)) jpegs.push_back(test::EncodeJpeg(v, 90));
  const std::string mpo = test::MakeMpo(jpegs);
  const std::string path = (dir / "scene.mpo").string();
  test::WriteFileBytes(path, mpo);
  std::vector<std::string> cut;
  for (const PictureRange& r : MultiPictureViews(test::Bytes(mpo), mpo.size())) cut.push_back(mpo.substr(r.Offset, r.Size));
  ASSERT_EQ(cut.size(), 3u);
  const std::vector<std::string> views = PhotoViewNames(path);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(Merge(views), Merge(Written(dir, cut, ".jpg")));
}

// A quilt, tagged in its name or split by a grid given from outside, merges like its cells saved
// as files of their own; as PNG (plain and interlaced) and as JPEG, whose rows reach the merge
// one at a time.
TEST(PhotoKindsMerge, QuiltMergesLikeItsCellsAsFiles) {
  const fs::path dir = test::ScratchDir("merge-quilt");
  Picture quilt(3 * 40, 2 * 32);
  const std::vector<Picture> colours = Views(false);
  for (std::int32_t y = 0; y < quilt.Height(); ++y)
    for (std::int32_t x = 0; x < quilt.Width(); ++x)
      std::copy_n(colours[(x + y) % 3].Row(y % 29) + 3 * (x % 37), 3, quilt.Row(y) + 3 * x);
  const std::pair<const char*, std::string> files[] = {
      {"png", test::EncodePng(quilt, PngLayout::kPalette8)},
      {"ipng", test::EncodePng(quilt, PngLayout::kRgb8, true)},
      {"jpg", test::EncodeJpeg(quilt, 90)},
  };
  for (const auto& [kind, bytes] : files) {
    SCOPED_TRACE(kind);
    const fs::path sub = dir / kind;
    fs::create_directories(sub);
    const std::string ext = std::string(".") + (std::string(kind) == "jpg" ? "jpg" : "png");
    const std::string tagged = (sub / ("scene_qs3x2a1.25" + ext)).string();
    const std::string untagged = (sub / ("scene" + ext)).string();
    test::WriteFileBytes(tagged, bytes);
    test::WriteFileBytes(untagged, bytes);
    Picture decoded;
    LoadPhotoFile(untagged, decoded);
    std::vector<std::string> cells;
    for (int k = 0; k < 6; ++k) cells.push_back(test::Bmp24(QuiltView(decoded, {3, 2}, k, untagged)));
    const Picture want = Merge(Written(sub, cells, ".bmp"));
    EXPECT_EQ(Merge(PhotoViewNames(tagged)), want);
    EXPECT_EQ(Merge(PhotoViewNames(untagged, QuiltGrid{3, 2})), want);
  }
}

}  // namespace
}  // namespace vyrn
