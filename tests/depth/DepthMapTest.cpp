// Reading depth maps: PNG files at their own depth, every other kind through the photo readers,
// colour by its integer luminance; the depth image a HEIF photo stores, at its own depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <libheif/heif.h>

#include "common/Error.h"
#include "depth/DepthMap.h"
#include "output/BmpWriter.h"
#include "tests/support/HeifEncoders.h"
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
  // A file that states a gamma or a colour space (as many tools write) holds the same values: they
  // are distances, not light to be converted.
  const std::pair<const char*, std::string> colourSpaces[] = {
      {"gAMA", std::string("\0\0\xB1\x8F", 4)},  // 1 / 2.2
      {"gAMA", std::string("\0\x01\x86\xA0", 4)},  // 1.0
      {"sRGB", std::string(1, '\0')},
  };
  for (const auto& [type, data] : colourSpaces) {
    test::WriteFileBytes(path, test::PngWithChunk(test::EncodePng(image), type, data));
    EXPECT_EQ(LoadDepthMapFile(path.string()).Values, c.depth) << type << " " << int(data.back());
  }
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
                                         "\" is 18000 x 18000 pixels, but the photo \"p.jpg\" is 640 x 480: a depth "
                                         "map of another size must have the photo's proportions (within 1 %) to be "
                                         "scaled to it");
  }
}

// A 16-bit map at a quarter of the photo's size each way, v = 7 + 1000 i + 3000 j at column i and
// row j: bilinear sampling of an even slope gives the slope, so every value is known exactly. The
// output column x samples at (x + 1/2) / 4 - 1/2 = (2x - 3) / 8, clamped to 0 .. 15 (rows alike).
TEST(DepthMap, QuarterSize16BitMapIsScaledToThePhoto) {
  test::PngImage quarter;
  quarter.width = 16;
  quarter.height = 12;
  quarter.colorType = 0;
  quarter.bitDepth = 16;
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 16; ++i) quarter.samples.push_back(static_cast<std::uint16_t>(7 + 1000 * i + 3000 * j));
  const auto path = test::ScratchDir("depth-quarter") / "depth.png";
  test::WriteFileBytes(path, test::EncodePng(quarter));
  const ExpectedDepthSize photo{64, 48, "p.jpg"};
  const DepthMap depth = LoadDepthMapFile(path.string(), &photo);
  ASSERT_EQ(depth.Width, 64);
  ASSERT_EQ(depth.Height, 48);
  EXPECT_EQ(depth.Max, 65535u);
  const auto along = [](int x, int step, int last) { return std::clamp(step * (2 * x - 3) / 8, 0, step * last); };
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(depth.Row(y)[x], 7 + along(x, 1000, 15) + along(y, 3000, 11)) << x << ", " << y;
}

// Sums between two integers round to the nearest, halves up: 4 x 2 / 16 = 0.5 gives 1.
TEST(DepthMap, ScaledValuesRoundHalvesUp) {
  const DepthMap two{2, 1, 65535, {0, 4}};
  const DepthMap scaled = ScaleDepthMap(two, 8, 4);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(std::vector<std::uint16_t>(scaled.Row(y), scaled.Row(y) + 8),
              (std::vector<std::uint16_t>{0, 0, 1, 2, 3, 4, 4, 4}));
  const DepthMap one{1, 1, 255, {200}};
  EXPECT_EQ(ScaleDepthMap(one, 3, 3).Values, std::vector<std::uint16_t>(9, 200));
}

// Another size is taken when its width / height lies within 1 % of the photo's, and scaled; other
// proportions are refused with both sizes, for PNG maps from the header and for other kinds alike.
TEST(DepthMap, OnlyThePhotosProportionsAreScaled) {
  struct Case {
    std::int32_t w, h, photoW, photoH;
    bool png, taken;
  };
  const Case cases[] = {
      {768, 576, 4032, 3024, true, true},  // a phone's depth image
      {161, 120, 640, 480, true, true},    // 0.6 %
      {101, 75, 400, 300, true, true},     // 1 % exactly
      {102, 75, 400, 300, true, false},    // 2 %
      {162, 120, 640, 480, false, false},  // 1.25 %
      {120, 160, 640, 480, true, false},   // turned
      {1280, 960, 640, 480, false, true},  // larger
      {64, 48, 64, 48, true, true},
  };
  const auto dir = test::ScratchDir("depth-proportions");
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.w) + " x " + std::to_string(c.h);
    SCOPED_TRACE(size + (c.png ? " PNG" : " BMP"));
    const auto path = dir / (c.png ? "depth.png" : "depth.bmp");
    if (c.png) {
      test::PngImage grey;
      grey.width = c.w;
      grey.height = c.h;
      grey.colorType = 0;
      grey.samples.assign(std::size_t(c.w) * c.h, 90);
      test::WriteFileBytes(path, test::EncodePng(grey));
    } else {
      Picture grey(c.w, c.h);
      grey.Fill(90, 90, 90);
      SaveBmpFile(grey, path.string());
    }
    const ExpectedDepthSize photo{c.photoW, c.photoH, "p.jpg"};
    try {
      const DepthMap depth = LoadDepthMapFile(path.string(), &photo);
      EXPECT_TRUE(c.taken);
      EXPECT_EQ(depth.Width, c.photoW);
      EXPECT_EQ(depth.Height, c.photoH);
      EXPECT_EQ(depth.Values, std::vector<std::uint16_t>(std::size_t(c.photoW) * c.photoH, 90));
    } catch (const Error& e) {
      EXPECT_FALSE(c.taken) << e.what();
      EXPECT_EQ(std::string(e.what()), DepthSizeMessage(path.string(), c.w, c.h, photo));
      EXPECT_NE(std::string(e.what()).find(size + " pixels, but the photo \"p.jpg\" is " +
                                           std::to_string(c.photoW) + " x " + std::to_string(c.photoH)),
                std::string::npos);
    }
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

// A 64 x 64 photo with a depth image of the given depth whose values run through the whole range.
test::HeifDepthImage RampDepth(int bitDepth, std::optional<int> representation = std::nullopt) {
  test::HeifDepthImage depth;
  depth.bitDepth = bitDepth;
  depth.representation = representation;
  const int max = (1 << bitDepth) - 1;
  for (int i = 0; i < depth.width * depth.height; ++i)
    depth.values.push_back(static_cast<std::uint16_t>(i * max / (depth.width * depth.height - 1)));
  return depth;
}

Picture Texture(std::int32_t w, std::int32_t h) {
  Picture photo(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < 3 * w; ++x) photo.Row(y)[x] = static_cast<std::uint8_t>(x * 5 + y * 11);
  return photo;
}

struct StoredCase {
  const char* name;
  int bitDepth;
  std::optional<int> representation;  // the file's depth representation type, if it names one
  bool turned;                        // white is far in the file: the values come out as Max - v
};

const StoredCase kStoredCases[] = {
    {"Bits8", 8, std::nullopt, false},
    {"Bits10", 10, std::nullopt, false},
    {"InverseDepth", 8, heif_depth_representation_type_uniform_inverse_Z, false},
    {"Disparity", 10, heif_depth_representation_type_uniform_disparity, false},
    {"Depth", 8, heif_depth_representation_type_uniform_Z, true},
    {"Depth10", 10, heif_depth_representation_type_uniform_Z, true},
    {"NonUniformDisparity", 8, heif_depth_representation_type_nonuniform_disparity, false},
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredDepthMap : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredDepthMap, ReadsTheHeifDepthImageAtItsOwnDepthWhiteNear) {
  const StoredCase& c = GetParam();
  const test::HeifDepthImage stored = RampDepth(c.bitDepth, c.representation);
  const std::string file = test::EncodeHeifWithDepth(Texture(64, 64), stored);
  if (file.empty()) GTEST_SKIP() << "this libheif has no encoder";
  // Told by its content: the name does not say HEIF.
  const auto path = test::ScratchDir("depth-stored") / "photo.jpg";
  test::WriteFileBytes(path, file);
  const ExpectedDepthSize photo{64, 64, path.string()};
  const std::optional<DepthMap> depth = LoadStoredDepthMap(path.string(), &photo);
  ASSERT_TRUE(depth);
  const std::uint32_t max = (1u << c.bitDepth) - 1;
  EXPECT_EQ(depth->Width, 64);
  EXPECT_EQ(depth->Height, 64);
  EXPECT_EQ(depth->Max, max);
  std::vector<std::uint16_t> expected = stored.values;
  if (c.turned)
    for (std::uint16_t& v : expected) v = static_cast<std::uint16_t>(max - v);
  EXPECT_EQ(depth->Values, expected);
}

// A phone stores a smaller depth image than the photo: one of the photo's proportions is scaled.
TEST(StoredDepthMap, SmallerOneIsScaledToThePhoto) {
  const test::HeifDepthImage stored = RampDepth(10);
  const std::string file = test::EncodeHeifWithDepth(Texture(128, 128), stored);
  if (file.empty()) GTEST_SKIP() << "this libheif has no encoder";
  const auto path = test::ScratchDir("depth-stored-small") / "photo.heic";
  test::WriteFileBytes(path, file);
  const ExpectedDepthSize photo{128, 128, path.string()};
  const std::optional<DepthMap> depth = LoadStoredDepthMap(path.string(), &photo);
  ASSERT_TRUE(depth);
  const DepthMap own{64, 64, 1023, stored.values};
  EXPECT_EQ(depth->Values, ScaleDepthMap(own, 128, 128).Values);
  EXPECT_EQ(depth->Max, 1023u);
}

INSTANTIATE_TEST_SUITE_P(Files, StoredDepthMap, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoredDepthMap, NoneInOtherKindsOrInAHeifPhotoWithoutOne) {
  const auto dir = test::ScratchDir("depth-stored-none");
  const Picture photo = Texture(64, 64);
  SaveBmpFile(photo, (dir / "photo.bmp").string());
  test::WriteFileBytes(dir / "photo.png", test::EncodePng(photo));
  const std::string jpeg = test::EncodeJpeg(photo);
  test::WriteFileBytes(dir / "pair.mpo", test::MakeMpo({jpeg, jpeg}));
  const std::string heif = test::EncodeHeif(photo);
  for (const char* name : {"photo.bmp", "photo.png", "pair.mpo", "pair.mpo, view 2 of 2", "plain.heic"}) {
    if (std::string(name) == "plain.heic") {
      if (heif.empty()) continue;
      test::WriteFileBytes(dir / name, heif);
    }
    EXPECT_FALSE(LoadStoredDepthMap((dir / name).string())) << name;
  }
}

TEST(StoredDepthMap, FailuresSayWhy) {
  const auto dir = test::ScratchDir("depth-stored-bad");
  const std::string file = test::EncodeHeifWithDepth(Texture(128, 64), RampDepth(8));
  if (file.empty()) GTEST_SKIP() << "this libheif has no encoder";
  const auto expectError = [](const std::string& path, const ExpectedDepthSize* expected, const std::string& start) {
    try {
      LoadStoredDepthMap(path, expected);
      ADD_FAILURE() << path << " loaded";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start) << e.what();
    }
  };
  // The depth image is 64 x 64, the photo 128 x 64: other proportions are refused, not stretched.
  test::WriteFileBytes(dir / "half.heic", file);
  const ExpectedDepthSize photo{128, 64, "half.heic"};
  expectError((dir / "half.heic").string(), &photo,
              "The depth image stored in the photo is 64 x 64 pixels, but the photo is 128 x 64: a depth image of "
              "another size must have the photo's proportions (within 1 %) to be scaled to it");
  // Cut inside the coded pictures: libheif's reason, never a crash or a half-read map.
  test::WriteFileBytes(dir / "cut.heic", file.substr(0, file.size() - 200));
  expectError((dir / "cut.heic").string(), nullptr, "HEIF error: ");
  expectError((dir / "missing.heic").string(), nullptr, "Cannot open file \"" + (dir / "missing.heic").string());
}

}  // namespace
}  // namespace vyrn
