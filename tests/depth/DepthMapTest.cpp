// Reading depth maps: PNG files at their own depth, every other kind through the photo readers,
// colour by its integer luminance.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "depth/DepthMap.h"
#include "output/BmpWriter.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

// Three pixels in one row, in each layout a depth map may come in.
struct PngCase {
  const char* name;
  int colorType, bitDepth;
  std::vector<std::uint16_t> samples;
  std::uint32_t max;
  std::vector<std::uint16_t> depth;
};

const PngCase kPngCases[] = {
    {"Grey8", 0, 8, {0, 128, 255}, 255, {0, 128, 255}},
    {"Grey16", 0, 16, {0, 1, 65535}, 65535, {0, 1, 65535}},
    {"Grey4", 0, 4, {0, 1, 15}, 255, {0, 17, 255}},  // scaled to 8 bits
    // (299 R + 587 G + 114 B + 500) div 1000: red 255 gives 76, (10, 20, 30) gives 18.
    {"Colour8", 2, 8, {255, 0, 0, 10, 20, 30, 200, 200, 200}, 255, {76, 18, 200}},
    {"Colour16", 2, 16, {65535, 0, 0, 0, 65535, 0, 40000, 40000, 40000}, 65535, {19595, 38469, 40000}},
    // Transparent is far: a fully transparent pixel counts as black.
    {"GreyAlpha8", 4, 8, {255, 0, 255, 255, 90, 255}, 255, {0, 255, 90}},
};

class PngDepth : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngDepth, ReadsAtTheFilesOwnDepth) {
  const PngCase& c = GetParam();
  test::PngImage image;
  image.width = 3;
  image.colorType = c.colorType;
  image.bitDepth = c.bitDepth;
  image.samples = c.samples;
  // Told by its first bytes: the name does not say PNG.
  const auto path = test::ScratchDir("depth-png") / "depth.bmp";
  test::WriteFileBytes(path, test::EncodePng(image));
  const DepthMap depth = LoadDepthMapFile(path.string());
  EXPECT_EQ(depth.Width, 3);
  EXPECT_EQ(depth.Height, 1);
  EXPECT_EQ(depth.Max, c.max);
  EXPECT_EQ(depth.Values, c.depth);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngDepth, ::testing::ValuesIn(kPngCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DepthMap, OtherKindsByTheirLuminance) {
  Picture picture(3, 2);
  const std::uint8_t bgr[6][3] = {{0, 0, 255}, {30, 20, 10}, {200, 200, 200}, {0, 0, 0}, {255, 255, 255}, {0, 255, 0}};
  for (int i = 0; i < 6; ++i) std::copy(bgr[i], bgr[i] + 3, picture.Data() + 3 * i);
  const auto path = test::ScratchDir("depth-bmp") / "depth.bmp";
  SaveBmpFile(picture, path.string());
  const DepthMap depth = LoadDepthMapFile(path.string());
  EXPECT_EQ(depth.Max, 255u);
  EXPECT_EQ(depth.Values, (std::vector<std::uint16_t>{76, 18, 200, 0, 255, 150}));
}

TEST(DepthMap, PngOfAnotherSizeThanThePhotoIsRefusedFromItsHeader) {
  // The header claims 18000 x 18000 16-bit colour pixels (2.6 GB to decode into); the file is a few
  // hundred bytes. The size alone refuses it.
  test::PngImage small;
  small.bitDepth = 16;
  small.samples = {1, 2, 3};
  std::string png = test::EncodePng(small);  // 1 x 1: its header gets the large size
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put32(16, 18000);
  put32(20, 18000);
  // The header chunk's CRC over its type and data (bytes 12 to 28), so that only the size is odd.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<std::uint8_t>(png[i]);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  put32(29, ~crc);
  const auto path = test::ScratchDir("depth-claim") / "depth.png";
  test::WriteFileBytes(path, png);
  const ExpectedDepthSize photo{640, 480, "p.jpg"};
  try {
    LoadDepthMapFile(path.string(), &photo);
    FAIL() << "loaded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "The depth map \"" + path.string() +
                                         "\" is 18000 x 18000 pixels, but the photo \"p.jpg\" is 640 x 480: they "
                                         "must be the same size");
  }
}

TEST(DepthMap, FailuresNameTheFile) {
  const auto dir = test::ScratchDir("depth-bad");
  const auto expectError = [](const std::string& path, const std::string& message) {
    try {
      LoadDepthMapFile(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  expectError((dir / "missing.png").string(),
              "Cannot open file \"" + (dir / "missing.png").string() + "\". No such file or directory");

  test::PngImage grey;
  grey.width = grey.height = 2;
  grey.colorType = 0;
  grey.samples = {1, 2, 3, 4};
  const std::string png = test::EncodePng(grey);
  test::WriteFileBytes(dir / "cut.png", png.substr(0, png.size() - 20));
  try {
    LoadDepthMapFile((dir / "cut.png").string());
    ADD_FAILURE() << "a cut PNG file loaded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot read the depth map \"" + (dir / "cut.png").string() + "\". ", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace vyrn
