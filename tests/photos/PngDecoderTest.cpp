// The PNG reader: every colour type and bit depth to the same pixels, alpha over black, interlaced
// files equal to plain ones, bands of rows equal to cuts of the whole picture, and damaged files
// refused with the same message whichever way they are decoded.
#include <gtest/gtest.h>

#include <random>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/PictureEncoders.h"

namespace vyrn {
namespace {

using test::Bytes;
using test::PngImage;
using test::PngLayout;

Picture Png(const std::string& file) { return DecodePng(Bytes(file), file.size()); }

// Rows handed over by DecodePngRows, with checks that each comes once, in order, inside the band.
class CollectingSink : public PictureRowSink {
 public:
  explicit CollectingSink(Band want) : want_(want) {}
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    band_ = ClipBand(want_, w, h);
    picture_.Reset(band_.width, band_.height);
    next_ = band_.top;
    return want_;
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    EXPECT_EQ(y, next_++);
    if (y < band_.top || y >= band_.top + band_.height) return;
    std::copy_n(pixels, picture_.RowBytes(), picture_.Row(y - band_.top));
  }
  Picture Finished() const {
    EXPECT_EQ(next_, band_.top + band_.height) << "rows missing";
    return picture_;
  }

 private:
  Band want_, band_;
  Picture picture_;
  std::int32_t next_ = 0;
};

Picture Cut(const Picture& p, PictureRowSink::Band b) {
  b = ClipBand(b, p.Width(), p.Height());
  Picture out(b.width, b.height);
  for (std::int32_t y = 0; y < b.height; ++y)
    std::copy_n(p.Row(b.top + y) + 3 * b.left, out.RowBytes(), out.Row(y));
  return out;
}

// A picture with few colours and r = g = b, so that every layout can hold it.
Picture GreyLevels(std::int32_t w, std::int32_t h) {
  Picture p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const auto v = static_cast<std::uint8_t>(((x * 5 + y * 3) % 16) * 17);
      std::fill_n(p.Row(y) + 3 * x, 3, v);
    }
  return p;
}

// Few colours, not grey.
Picture FewColours(std::int32_t w, std::int32_t h) {
  Picture p = test::Gradient(w, h);
  for (std::size_t i = 0; i < p.ByteCount(); ++i) p.Data()[i] &= 0xC0;
  return p;
}

struct LayoutCase {
  const char* name;
  PngLayout layout;
  bool grey;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// Every layout of the same pixels decodes to those pixels, interlaced or not, at sizes that leave
// some of the seven passes empty; every band of rows equals the same cut of the whole.
TEST_P(Layouts, DecodeToTheSamePixelsWholeAndInBands) {
  const LayoutCase& c = GetParam();
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {9, 10}, {17, 11}};
  std::mt19937 rng(7);
  for (const auto& [w, h] : sizes)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (interlaced ? " interlaced" : ""));
      const Picture want = c.grey ? GreyLevels(w, h) : FewColours(w, h);
      const std::string file = test::EncodePng(want, c.layout, interlaced);
      ASSERT_EQ(Png(file), want);
      for (int k = 0; k < 6; ++k) {
        const PictureRowSink::Band band{static_cast<std::int32_t>(rng() % (w + 2)) - 1,
                                        static_cast<std::int32_t>(rng() % (h + 2)) - 1,
                                        static_cast<std::int32_t>(rng() % (w + 1)),
                                        static_cast<std::int32_t>(rng() % (h + 1))};
        CollectingSink sink(band);
        DecodePngRows(Bytes(file), file.size(), sink);
        EXPECT_EQ(sink.Finished(), Cut(want, band))
            << "band " << band.left << "," << band.top << " " << band.width << "x" << band.height;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Png, Layouts,
                         ::testing::Values(LayoutCase{"rgb8", PngLayout::kRgb8, false},
                                           LayoutCase{"rgb16", PngLayout::kRgb16, false},
                                           LayoutCase{"palette8", PngLayout::kPalette8, false},
                                           LayoutCase{"rgba8", PngLayout::kRgba8, false},
                                           LayoutCase{"rgba16", PngLayout::kRgba16, false},
                                           LayoutCase{"grey8", PngLayout::kGrey8, true},
                                           LayoutCase{"grey16", PngLayout::kGrey16, true},
                                           LayoutCase{"greyalpha8", PngLayout::kGreyAlpha8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Small files spelled out sample by sample, each with the pixels it must give (blue, green, red):
// low bit depths, alpha over black, tRNS entries and palette indices the palette does not hold.
struct SampleCase {
  const char* name;
  PngImage image;
  std::vector<std::array<std::uint8_t, 3>> bgr;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

const SampleCase kSamples[] = {
    {"grey 1 bit", {.width = 3, .colorType = 0, .bitDepth = 1, .samples = {1, 0, 1}},
     {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
    {"grey 2 bits", {.width = 4, .colorType = 0, .bitDepth = 2, .samples = {0, 1, 2, 3}},
     {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
    {"grey 4 bits", {.width = 2, .colorType = 0, .bitDepth = 4, .samples = {1, 14}}, {{17, 17, 17}, {238, 238, 238}}},
    {"grey 16 bits rounds", {.width = 3, .colorType = 0, .bitDepth = 16, .samples = {128, 129, 65406}},
     {{0, 0, 0}, {1, 1, 1}, {254, 254, 254}}},
    {"palette 2 bits", {.width = 3, .colorType = 3, .bitDepth = 2, .samples = {2, 0, 1}, .palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}},
     {{90, 80, 70}, {30, 20, 10}, {60, 50, 40}}},
    {"rgba over black", {.width = 3, .colorType = 6, .samples = {200, 100, 50, 128, 255, 255, 255, 0, 9, 8, 7, 255}},
     {{25, 50, 100}, {0, 0, 0}, {7, 8, 9}}},
    {"rgba 16 over black", {.width = 2, .colorType = 6, .bitDepth = 16, .samples = {65535, 32768, 0, 32768, 1000, 2000, 3000, 65535}},
     {{0, 64, 128}, {12, 8, 4}}},
    // Over black rounds to the nearest: 127 x 1 / 255 gives 0, 128 x 1 / 255 gives 1.
    {"rgba rounds to the nearest", {.width = 2, .colorType = 6, .samples = {127, 128, 1, 1, 255, 254, 0, 128}},
     {{0, 1, 0}, {0, 127, 128}}},
    // 16 bits to 8 round to the nearest: 51529 / 257 = 200.502 gives 201, 51528 / 257 gives 200.
    {"rgb 16 rounds to the nearest", {.width = 2, .colorType = 2, .bitDepth = 16, .samples = {51529, 51528, 51400, 0, 65535, 128}},
     {{200, 200, 201}, {0, 255, 0}}},
    {"grey alpha 8", {.width = 2, .colorType = 4, .samples = {255, 51, 100, 255}}, {{51, 51, 51}, {100, 100, 100}}},
    {"palette tRNS shorter than the palette",
     {.width = 3, .colorType = 3, .samples = {0, 1, 2}, .palette = {{100, 100, 100}, {200, 0, 0}, {0, 0, 200}}, .paletteAlpha = {0, 128}},
     {{0, 0, 0}, {0, 0, 100}, {200, 0, 0}}},
    {"grey tRNS colour", {.width = 2, .colorType = 0, .samples = {7, 8}, .transparent = std::array<std::uint16_t, 3>{7, 0, 0}},
     {{0, 0, 0}, {8, 8, 8}}},
    {"grey 16 tRNS colour", {.width = 2, .colorType = 0, .bitDepth = 16, .samples = {514, 771}, .transparent = std::array<std::uint16_t, 3>{771, 0, 0}},
     {{2, 2, 2}, {0, 0, 0}}},
    {"rgb tRNS colour", {.width = 2, .colorType = 2, .samples = {1, 2, 3, 1, 2, 4}, .transparent = std::array<std::uint16_t, 3>{1, 2, 3}},
     {{0, 0, 0}, {4, 2, 1}}},
    // Index 3 lies past a palette of 2: libpng keeps such files readable and the index gives black.
    {"index past a short palette", {.width = 2, .colorType = 3, .samples = {1, 3}, .palette = {{1, 2, 3}, {4, 5, 6}}},
     {{6, 5, 4}, {0, 0, 0}}},
};

class Samples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(Samples, GiveTheirPixels) {
  const SampleCase& c = GetParam();
  for (bool interlaced : {false, true}) {
    PngImage image = c.image;
    image.interlaced = interlaced;
    const Picture got = Png(test::EncodePng(image));
    ASSERT_EQ(got.Width(), static_cast<std::int32_t>(c.bgr.size()));
    ASSERT_EQ(got.Height(), 1);
    for (std::size_t x = 0; x < c.bgr.size(); ++x)
      EXPECT_EQ((std::array<std::uint8_t, 3>{got.Row(0)[3 * x], got.Row(0)[3 * x + 1], got.Row(0)[3 * x + 2]}), c.bgr[x])
          << "pixel " << x << (interlaced ? " interlaced" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Png, Samples, ::testing::ValuesIn(kSamples));

struct BrokenCase {
  const char* name;
  std::string bytes;
  std::string message;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

std::vector<BrokenCase> BrokenFiles() {
  const std::string good = test::EncodePng(test::Gradient(40, 30));
  std::string badCrc = good;
  badCrc[8 + 8 + 13] ^= 1;  // the first byte of the header's CRC
  const std::string huge = test::PngWithHeader(good, 100000, 100000);
  const std::string zeroWide = test::PngWithHeader(good, 0, 30);
  const std::string badDepth = test::PngWithHeader(good, 40, 30, 5);
  std::string signature = good;
  signature[1] = 'Q';
  return {
      {"cut inside the picture data", good.substr(0, good.size() - 40), "PNG image is truncated"},
      {"cut inside the header", good.substr(0, 20), "PNG image is truncated"},
      {"header CRC wrong", badCrc, "PNG error: IHDR: CRC error"},
      {"size too large", huge, "PNG image size 100000 x 100000 pixels is too large (at most 1024 MB of pixels)"},
      {"width 0", zeroWide, "PNG error: Invalid IHDR data"},
      {"bit depth 5", badDepth, "PNG error: Invalid IHDR data"},
      {"signature damaged", signature, "PNG error: Not a PNG file"},
  };
}

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, FailsTheSameWholeAndRowByRow) {
  const BrokenCase& c = GetParam();
  try {
    Png(c.bytes);
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), c.message);
  }
  CollectingSink sink({0, 0, 1 << 20, 1 << 20});
  try {
    DecodePngRows(Bytes(c.bytes), c.bytes.size(), sink);
    ADD_FAILURE() << "decoded row by row";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Png, Broken, ::testing::ValuesIn(BrokenFiles()));

// A cut at every length, and a byte changed at every place: both decodes agree on the outcome,
// and a failed photo load leaves its target as it was.
TEST(PngDamage, EveryCutAndFlippedByteFailsTheSameBothWays) {
  const auto dir = test::ScratchDir("png-damage");
  for (bool interlaced : {false, true}) {
    const std::string good = test::EncodePng(test::Gradient(9, 7), PngLayout::kRgb8, interlaced);
    std::vector<std::string> damaged;
    for (std::size_t n = 8; n < good.size(); ++n) damaged.push_back(good.substr(0, n));
    for (std::size_t i = 8; i < good.size(); ++i) {
      damaged.push_back(good);
      damaged.back()[i] ^= 0x21;
    }
    for (const std::string& bytes : damaged) {
      std::string whole = "ok", rows = "ok";
      Picture full;
      try {
        full = Png(bytes);
      } catch (const Error& e) {
        whole = e.what();
      }
      CollectingSink sink({0, 0, 9, 7});
      try {
        DecodePngRows(Bytes(bytes), bytes.size(), sink);
      } catch (const Error& e) {
        rows = e.what();
      }
      ASSERT_EQ(whole, rows);
      if (whole == "ok") {
        EXPECT_EQ(sink.Finished(), full);
        continue;
      }
      test::WriteFileBytes(dir / "damaged.png", bytes);
      Picture target = test::Gradient(3, 2);
      EXPECT_THROW(LoadPhotoFile((dir / "damaged.png").string(), target), Error);
      EXPECT_EQ(target, test::Gradient(3, 2));
    }
  }
}

}  // namespace
}  // namespace vyrn
