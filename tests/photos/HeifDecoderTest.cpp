// The HEIF reader against libheif's own RGB decode of the primary image, its recognition by
// content, and what it says about files it cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/HeifEncoders.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class Heif : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = test::EncodeHeif(test::Gradient(33, 17));
    if (file_.empty()) GTEST_SKIP() << "this libheif has no HEVC or AV1 encoder";
  }
  std::string file_;
};

TEST_F(Heif, DecodesToLibheifsOwnRgbOfThePrimaryImage) {
  const Picture ours = DecodeHeif(Bytes(file_), file_.size());
  EXPECT_EQ(ours, test::LibheifDecode(file_));
  // And it is the picture that was encoded, channels in their places.
  EXPECT_LT(test::Compare(ours, test::Gradient(33, 17)).mean, 8.0);  // swapped channels would be far off
}

// Phones write a photo as a grid of tiles that overrun its right and bottom edges; libheif crops
// them. Our decode is libheif's own, whether the tiles are many or one padded tile wider than the
// photo, also where the photo's side is past the smallest bound libheif is ever given.
TEST(HeifGrid, TilesOverrunningTheEdgeAreCropped) {
  struct Case {
    const char* name;
    int tileW, tileH, columns, rows, width, height;
  };
  const Case cases[] = {
      {"2 x 2 tiles", 64, 64, 2, 2, 100, 90},
      {"one padded tile", 1088, 64, 1, 1, 1030, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Picture> tiles;
    for (int k = 0; k < c.columns * c.rows; ++k) {
      Picture tile = test::Gradient(c.tileW, c.tileH);
      for (std::int32_t y = 0; y < c.tileH; ++y) tile.Row(y)[1] = static_cast<std::uint8_t>(60 * k);
      tiles.push_back(std::move(tile));
    }
    const std::string file = test::EncodeHeifGrid(tiles, c.columns, c.width, c.height);
    if (file.empty()) GTEST_SKIP() << "this libheif has no HEVC or AV1 encoder";
    const Picture want = test::LibheifDecode(file);
    ASSERT_EQ(want.Width(), c.width);
    ASSERT_EQ(want.Height(), c.height);
    Picture got;
    ASSERT_NO_THROW(got = DecodeHeif(Bytes(file), file.size()));
    EXPECT_EQ(got, want);
    // The tiles in their places: the last one's top left corner.
    const int last = c.columns * c.rows - 1;
    const std::uint8_t* corner = got.Row((c.rows - 1) * c.tileH) + 3 * (c.columns - 1) * c.tileW;
    EXPECT_NEAR(corner[2], 255, 12) << "tile " << last;
  }
}

// A grid that states one size and assembles to another is refused, never decoded at the size it
// did not state: here 64 x 64 stated, 4000 x 4000 assembled.
TEST(HeifGrid, LargerThanItStatesIsRefused) {
  const std::string file = test::EncodeHeifGrid({test::Gradient(64, 64)}, 1, 4000, 4000, 64, 64);
  if (file.empty()) GTEST_SKIP() << "this libheif has no HEVC or AV1 encoder";
  try {
    const Picture got = DecodeHeif(Bytes(file), file.size());
    ADD_FAILURE() << "decoded to " << got.Width() << " x " << got.Height();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("HEIF error: ", 0), 0u) << e.what();
  }
}

// Alpha is composited over black, as for PNG: round(c * a / 255) of libheif's own colours, and a
// fully transparent part is black, whatever colour it hides.
TEST(HeifAlpha, IsCompositedOverBlack) {
  const Picture colours = test::Gradient(48, 32);
  std::vector<std::uint8_t> alpha(48 * 32);
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    const std::size_t x = i % 48;
    alpha[i] = x < 16 ? 0 : x < 32 ? 128 : 255;
  }
  const std::string file = test::EncodeHeifWithAlpha(colours, alpha);
  if (file.empty()) GTEST_SKIP() << "this libheif has no HEVC or AV1 encoder";
  const test::RgbaImage rgba = test::LibheifDecodeRgba(file);
  ASSERT_EQ(rgba.width, 48);
  ASSERT_EQ(rgba.height, 32);
  Picture want(48, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      const std::uint8_t* p = rgba.rgba.data() + 4 * (y * 48 + x);
      for (int c = 0; c < 3; ++c)
        want.Row(y)[3 * x + 2 - c] =
            static_cast<std::uint8_t>(rgba.premultiplied ? p[c] : (p[c] * unsigned{p[3]} + 127) / 255);
    }
  const Picture got = DecodeHeif(Bytes(file), file.size());
  EXPECT_EQ(got, want);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 8; ++x)  // well inside the transparent third, away from the coding's smear
      ASSERT_EQ(got.Row(y)[3 * x] + got.Row(y)[3 * x + 1] + got.Row(y)[3 * x + 2], 0) << x << ", " << y;
  // The opaque third keeps its colours.
  const Picture plain = test::LibheifDecode(file);
  for (int y = 0; y < 32; ++y)
    ASSERT_TRUE(std::equal(got.Row(y) + 3 * 40, got.Row(y) + 3 * 48, plain.Row(y) + 3 * 40)) << y;
  EXPECT_LT(test::Compare(plain, colours).mean, 8.0);
}

// Read by content whatever the name, by both loaders and row by row; the same message for a
// damaged file whichever way it is read, the target left as it was.
TEST_F(Heif, IsReadByContentAndFailsCleanly) {
  const fs::path dir = test::ScratchDir("heif");
  const Picture want = test::LibheifDecode(file_);
  for (const char* name : {"photo.heic", "photo.HEIF", "photo.jpg", "photo.bmp", "photo"}) {
    SCOPED_TRACE(name);
    test::WriteFileBytes(dir / name, file_);
    Picture photo;
    LoadPhotoFile((dir / name).string(), photo);
    EXPECT_EQ(photo, want);
    EXPECT_EQ(LoadViewPictureFile((dir / name).string()), want);
  }
  const std::pair<const char*, std::string> damaged[] = {
      {"cut.heic", file_.substr(0, file_.size() / 2)},
      {"header-only.heic", file_.substr(0, 40)},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    test::WriteFileBytes(dir / name, bytes);
    Picture target = test::Gradient(3, 2);
    try {
      LoadPhotoFile((dir / name).string(), target);
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("HEIF error: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(target, test::Gradient(3, 2));
  }
}

// The size is checked against the caller's bound before libheif decodes anything.
TEST_F(Heif, RefusesAPictureLargerThanTheBoundBeforeDecoding) {
  try {
    DecodeHeif(Bytes(file_), file_.size(), 1000);
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "HEIF image size 33 x 17 pixels is too large (at most 1000 bytes of pixels)");
  }
}

// The stored depth image's size goes to the caller's check and against the bound before libheif
// decodes it.
TEST(HeifDepth, SizeIsCheckedBeforeDecoding) {
  test::HeifDepthImage depth;
  depth.values.assign(64 * 64, 7);
  const std::string file = test::EncodeHeifWithDepth(test::Gradient(64, 64), depth);
  if (file.empty()) GTEST_SKIP() << "this libheif has no HEVC or AV1 encoder";
  std::vector<std::pair<int, int>> seen;
  const auto record = [&](std::int32_t w, std::int32_t h) { seen.emplace_back(w, h); };
  const std::optional<StoredDepth> read = DecodeHeifDepth(Bytes(file), file.size(), record);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Values, depth.values);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{64, 64}, {64, 64}}));  // stated, then decoded
  try {
    DecodeHeifDepth(Bytes(file), file.size(), {}, 1000);
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "HEIF depth image size 64 x 64 pixels is too large (at most 1000 bytes of pixels)");
  }
  const auto refuse = [](std::int32_t, std::int32_t) { throw Error("refused"); };
  EXPECT_THROW(DecodeHeifDepth(Bytes(file), file.size(), refuse), Error);
}

// libheif's encoder writes a small picture as a grid of one padded tile, the grid naming its
// output size once more. A grid that names a far larger size than the file states is refused
// before libheif allocates that size.
TEST_F(Heif, RefusesAGridLargerThanTheStatedSize) {
  const std::size_t idat = file_.find("idat");
  if (idat == std::string::npos || file_.compare(idat + 4, 8, std::string("\0\0\0\0\0\x21\0\x11", 8)) != 0)
    GTEST_SKIP() << "the encoder wrote no grid of one tile";
  std::string grid = file_;
  grid.replace(idat + 8, 4, "\x12\x20\xFC\x11");  // 4640 x 64529
  try {
    DecodeHeif(Bytes(grid), grid.size());
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("HEIF error: ", 0), 0u) << e.what();
  }
}

TEST(HeifRecognition, NeedsAFileTypeBoxWithAHeifBrand) {
  const auto box = [](const std::string& major, const std::string& compatible) {
    const std::string body = "ftyp" + major + std::string(4, '\0') + compatible;
    const auto n = static_cast<char>(body.size() + 4);
    return std::string({0, 0, 0, n}) + body;
  };
  const std::pair<std::string, bool> cases[] = {
      {box("heic", ""), true},         {box("mif1", "heic"), true}, {box("isom", "mp41mif1"), true},
      {box("avif", ""), true},         {box("isom", "mp41"), false}, {box("qt  ", ""), false},
      {box("heic", "").substr(0, 12), false},  // shorter than a file type box
      {"BM" + std::string(30, '\0'), false},
  };
  for (const auto& [bytes, heif] : cases) EXPECT_EQ(LooksLikeHeif(Bytes(bytes), bytes.size()), heif) << bytes;
}

}  // namespace
}  // namespace vyrn
