// First-frame GIF decoding: composition on the logical screen, interlacing, clipping, errors,
// and the GIF suite's first frames.
#include <gtest/gtest.h>
#include <gif_lib.h>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

using test::Bytes;
using test::GifSpec;

Picture Decode(const std::string& file) { return DecodeGif(Bytes(file), file.size()); }

// The picture whose pixels are the given colours ({r, g, b}, rows top first).
Picture Pixels(int w, int h, const std::vector<std::array<std::uint8_t, 3>>& rgb) {
  Picture p(w, h);
  for (int i = 0; i < w * h; ++i) {
    p.Data()[3 * i] = rgb[i][2];
    p.Data()[3 * i + 1] = rgb[i][1];
    p.Data()[3 * i + 2] = rgb[i][0];
  }
  return p;
}

constexpr std::array<std::uint8_t, 3> K{0, 0, 0}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255};

TEST(Gif, FrameOnBackgroundWithTransparency) {
  // Screen 4 x 3 in the background colour (index 2); a 2 x 2 frame at (1, 1) whose index 0 is
  // transparent. Orange has red unlike blue, so a background with its channels swapped shows.
  for (const std::array<std::uint8_t, 3>& bg : {G, std::array<std::uint8_t, 3>{255, 128, 0}}) {
    const GifSpec spec{.background = 2, .globalColors = {K, R, bg, B}, .left = 1, .top = 1, .width = 2,
                       .height = 2, .transparent = 0, .indices = {1, 0, 3, 1}};
    EXPECT_EQ(Decode(test::Gif(spec)), Pixels(4, 3, {bg, bg, bg, bg,  //
                                                     bg, R, bg, bg,  //
                                                     bg, B, R, bg}));
  }
}

TEST(Gif, FramePartlyOffScreenIsClipped) {
  const GifSpec spec{.screenWidth = 3, .screenHeight = 2, .left = 2, .top = 1, .width = 2, .height = 2,
                     .indices = {1, 2, 3, 3}};
  EXPECT_EQ(Decode(test::Gif(spec)), Pixels(3, 2, {K, K, K, K, K, R}));
}

TEST(Gif, InterlacedRowsLandInPlace) {
  GifSpec spec{.screenWidth = 1, .screenHeight = 11, .width = 1, .height = 11, .interlace = true};
  std::vector<std::array<std::uint8_t, 3>> want;
  for (int r = 0; r < 11; ++r) {
    spec.indices.push_back(static_cast<std::uint8_t>(1 + r % 3));
    want.push_back(r % 3 == 0 ? R : r % 3 == 1 ? G : B);
  }
  EXPECT_EQ(Decode(test::Gif(spec)), Pixels(1, 11, want));
}

TEST(Gif, IndexOutsideTheTableIsBlack) {
  // Two colours in the table (a 1-bit map); index 3 has none. The background index 5 has none.
  const GifSpec spec{.screenWidth = 2, .screenHeight = 1, .background = 5, .globalColors = {{9, 9, 9}, {255, 0, 0}},
                     .width = 2, .height = 1, .indices = {1, 3}};
  EXPECT_EQ(Decode(test::Gif(spec)), Pixels(2, 1, {R, K}));
}

TEST(Gif, FailuresGiveClearMessages) {
  const auto message = [](const std::string& file) -> std::string {
    try {
      Decode(file);
    } catch (const Error& e) {
      return e.what();
    }
    return "decoded";
  };
  EXPECT_EQ(message("not a gif at all"), std::string("GIF error: ") + GifErrorString(D_GIF_ERR_NOT_GIF_FILE));
  EXPECT_EQ(message(""), std::string("GIF error: ") + GifErrorString(D_GIF_ERR_READ_FAILED));
  const std::string whole = test::Gif({.indices = std::vector<std::uint8_t>(12, 1)});
  // Header and screen only, then the trailer: no image.
  EXPECT_EQ(message(whole.substr(0, 13 + 3 * 4) + ";"), "GIF file holds no picture");
  // Cut inside the image data.
  EXPECT_EQ(message(whole.substr(0, whole.size() - 6)).rfind("GIF error: ", 0), 0u);
  GifSpec huge{.screenWidth = 65535, .screenHeight = 65535, .width = 1, .height = 1, .indices = {1}};
  EXPECT_EQ(message(test::Gif(huge)), "GIF image size 65535 x 65535 pixels is too large (at most 1024 MB of pixels)");
}

TEST(Gif, SuiteFirstFramesMatchTheirRenderings) {
  const auto data = test::SharedData();
  if (data.empty()) GTEST_SKIP() << "no shared data";
  const auto dir = data / "gif-peterdn-test-suite" / "gifs";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gif") continue;
    const std::string stem = entry.path().stem().string();
    SCOPED_TRACE(stem);
    auto png = dir / "frames" / (stem + "-0.png");
    if (!std::filesystem::exists(png)) png = dir / "frames" / (stem + ".png");
    ASSERT_TRUE(std::filesystem::exists(png));
    std::vector<bool> opaque;
    const Picture want = test::ReadPng(png, &opaque);
    const Picture got = Decode(test::ReadFileBytes(entry.path()));
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    int differing = 0;
    for (std::size_t i = 0; i < opaque.size(); ++i)
      if (opaque[i] && !std::equal(got.Data() + 3 * i, got.Data() + 3 * i + 3, want.Data() + 3 * i)) ++differing;
    EXPECT_EQ(differing, 0);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace vyrn
