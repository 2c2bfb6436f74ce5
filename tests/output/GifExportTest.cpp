/*
 * Encodes strips as GIF and judges sizes, palettes, frame order, delays and sampling as a reader
 * of the file would see them. EncodeGif's bytes go into Decode, which feeds them to giflib from
 * memory and leaves the frames in SavedImages; PixelAt then looks colours up through a frame's
 * palette. A failed open leaves a null gif, so tests assert it before touching frames. Colour
 * comparisons keep clear of the caption, except in the test that looks for it. The last tests
 * cover ExportGif's refusals and the file it writes.
 */
#include "output/GifExport.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "common/Error.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
// Cast to int because a stream prints uint8_t as a character.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// Colours that are not among the fixed palette entries, so each must be chosen for its frame.
const Rgb kViewColours[] = {{37, 150, 200}, {210, 90, 20}, {60, 170, 70}, {140, 40, 160}, {250, 220, 120},
                            {20, 60, 110},  {200, 200, 60}, {90, 30, 30}, {30, 120, 120}, {170, 110, 230}};

Picture Flat(std::int32_t w, std::int32_t h, Rgb c) {
  Picture p(w, h);
  // Fill takes blue, green, red, the reverse of the order in Rgb.
  p.Fill(c.b, c.g, c.r);
  return p;
}

// One flat strip per view, shaped like the strips of a merge: StripWidth x H.
std::vector<Picture> FlatStrips(std::int32_t n, std::int32_t w, std::int32_t h) {
  std::vector<Picture> strips;
  // Whole-number width: 3 * 1280 / 3 + 1 = 1281 for three views. With n = 0 the loop does not run,
  // so nothing is divided by zero and the empty result serves the refusal cases. n may be 10 at
  // most, the number of view colours.
  for (std::int32_t k = 0; k < n; ++k) strips.push_back(Flat(3 * w / n + 1, h, kViewColours[k]));
  return strips;
}

// The file read back with the library's own decoder.
struct Decoded {
  std::string bytes;
  std::size_t at = 0;
  // Declared last so that it is destroyed first, closing the decoder while the bytes it reaches
  // through UserData still exist.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif{nullptr, [](GifFileType* g) { DGifCloseFile(g, nullptr); }};
};

// Hands out the next bytes as giflib asks for them. The count is cut to what is left, so a
// truncated file ends in a short read and not in one past the end.
int ReadFromMemory(GifFileType* gif, GifByteType* into, int size) {
  auto* d = static_cast<Decoded*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), d->bytes.size() - d->at);
  std::memcpy(into, d->bytes.data() + d->at, n);
  d->at += n;
  return static_cast<int>(n);
}

// The Decoded lives on the heap because giflib keeps its address as UserData, and returning the
// unique_ptr leaves that address valid. If the open fails, the test is marked as failed and gif
// stays null.
std::unique_ptr<Decoded> Decode(std::string bytes) {
  auto d = std::make_unique<Decoded>();
  d->bytes = std::move(bytes);
  int error = 0;
  d->gif.reset(DGifOpen(d.get(), ReadFromMemory, &error));
  if (!d->gif) {
    ADD_FAILURE() << "not a GIF: " << GifErrorString(error);
    return d;
  }
  EXPECT_EQ(DGifSlurp(d->gif.get()), GIF_OK) << GifErrorString(d->gif->Error);
  return d;
}

// RasterBits holds one palette index per pixel, row after row without padding. Only the frame's
// local colour table is consulted, and the caller must keep x and y inside the frame.
Rgb PixelAt(const SavedImage& image, int x, int y) {
  const ColorMapObject* map = image.ImageDesc.ColorMap;
  const GifColorType c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
  return {c.Red, c.Green, c.Blue};
}

// The caption sits at (15, 10); everything outside this box is untouched by it.
bool InCaptionBox(int x, int y) { return x >= 10 && y >= 5 && y < 35; }

struct SizeCase {
  std::int32_t w, h, frameHeight;
};

class GifFrameSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GifFrameSize, FramesAre200WideWithTheOutputsProportions) {
  const SizeCase c = GetParam();
  EXPECT_EQ(GifFrameHeight(c.w, c.h), c.frameHeight);
  const auto d = Decode(EncodeGif(FlatStrips(1, c.w, c.h), 1, c.w, c.h));
  ASSERT_TRUE(d->gif);
  EXPECT_EQ(d->gif->SWidth, 200);
  EXPECT_EQ(d->gif->SHeight, c.frameHeight);
  for (int i = 0; i < d->gif->ImageCount; ++i) {
    EXPECT_EQ(d->gif->SavedImages[i].ImageDesc.Width, 200);
    EXPECT_EQ(d->gif->SavedImages[i].ImageDesc.Height, c.frameHeight);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, GifFrameSize,
                         ::testing::Values(SizeCase{1280, 800, 125}, SizeCase{1920, 1080, 112},  // 112.5 to even
                                           SizeCase{1024, 768, 150}, SizeCase{800, 1280, 320}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

// Halves go to even here too: 5 / 2 = 2.5 gives 2, and 5 / 10 = 0.5 gives 0. Ten photos still mean
// 20 callbacks, each with 0, so the steps do not add up to a fixed total.
struct OrderCase {
  std::int32_t photos;
  int step;  // Round(5 / photos)
};

class GifFrames : public ::testing::TestWithParam<OrderCase> {};

// Strips forwards then backwards, each frame exactly its strip's colour outside the caption (no
// dithering), every image preceded by the looping extension and then the delay.
TEST_P(GifFrames, OrderExtensionsAndProgress) {
  const OrderCase c = GetParam();
  std::vector<int> steps;
  const auto d = Decode(EncodeGif(FlatStrips(c.photos, 1280, 800), c.photos, 1280, 800,
                                  [&](int s) { steps.push_back(s); }));
  ASSERT_TRUE(d->gif);
  EXPECT_EQ(d->bytes.substr(0, 6), "GIF89a");
  EXPECT_EQ(steps, std::vector<int>(2 * c.photos, c.step));
  ASSERT_EQ(d->gif->ImageCount, 2 * c.photos);
  for (int f = 0; f < d->gif->ImageCount; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const SavedImage& image = d->gif->SavedImages[f];
    ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);

    // The second half mirrors the first: with 3 photos, frames 0 to 5 show strips 0, 1, 2, 2, 1,
    // 0, so the strip at the turn appears twice running.
    const int view = f < c.photos ? f : 2 * c.photos - 1 - f;
    int off = 0;
    for (int y = 0; y < image.ImageDesc.Height; ++y)
      for (int x = 0; x < image.ImageDesc.Width; ++x)
        if (!InCaptionBox(x, y) && !(PixelAt(image, x, y) == kViewColours[view])) ++off;
    EXPECT_EQ(off, 0) << "pixels away from the colour " << kViewColours[view];

    // giflib splits the looping extension into the application name and a continuation block,
    // which together with the graphics control makes three.
    ASSERT_GE(image.ExtensionBlockCount, 3);
    const ExtensionBlock* ext = image.ExtensionBlocks;
    EXPECT_EQ(ext[0].Function, APPLICATION_EXT_FUNC_CODE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ext[0].Bytes), ext[0].ByteCount), "NETSCAPE2.0");
    EXPECT_EQ(ext[1].Function, CONTINUE_EXT_FUNC_CODE);
    // A 1 followed by a two-byte repeat count of 0, which means endless looping. The explicit
    // length keeps the zero bytes, at which a plain literal would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ext[1].Bytes), ext[1].ByteCount), std::string("\1\0\0", 3));
    EXPECT_EQ(ext[2].Function, GRAPHICS_EXT_FUNC_CODE);
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifExtensionToGCB(ext[2].ByteCount, ext[2].Bytes, &control), GIF_OK);
    // In hundredths of a second, so each frame stands for 0.3 s.
    EXPECT_EQ(control.DelayTime, 30);
    EXPECT_EQ(control.DisposalMode, DISPOSAL_UNSPECIFIED);
    EXPECT_FALSE(control.UserInputFlag);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
  }
}

INSTANTIATE_TEST_SUITE_P(Photos, GifFrames,
                         ::testing::Values(OrderCase{1, 5}, OrderCase{2, 2}, OrderCase{3, 2}, OrderCase{4, 1},
                                           OrderCase{10, 0}),
                         [](const auto& info) { return std::to_string(info.param.photos); });

TEST(GifExport, CaptionIsDrawnOnEveryFrame) {
  const auto d = Decode(EncodeGif(FlatStrips(2, 1280, 800), 2, 1280, 800));
  ASSERT_TRUE(d->gif);
  for (int f = 0; f < d->gif->ImageCount; ++f) {
    const SavedImage& image = d->gif->SavedImages[f];
    // The bottom right corner of the 200 x 125 frame lies outside the caption and gives the
    // background colour.
    const Rgb flat = PixelAt(image, 199, 124);
    int marked = 0;
    for (int y = 10; y < 25; ++y)
      for (int x = 15; x < 100; ++x) marked += !(PixelAt(image, x, y) == flat);
    // A low bar among the 85 * 15 = 1275 pixels searched: it asks for visible text without fixing
    // its shape.
    EXPECT_GT(marked, 20) << "frame " << f;
  }
}

// A smooth ramp of more colours than a palette holds: without dithering every pixel of a column
// takes the same palette colour, so all rows below the caption are identical.
TEST(GifExport, ManyColoursAreMappedWithoutDithering) {
  Picture ramp(600, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 600; ++x) {
      std::uint8_t* px = ramp.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(x * 255 / 599);
      px[1] = static_cast<std::uint8_t>((x * 7) % 256);
      px[2] = static_cast<std::uint8_t>(255 - x * 255 / 599);
    }
  const auto d = Decode(EncodeGif({ramp}, 1, 200, 100));
  ASSERT_TRUE(d->gif);
  const SavedImage& image = d->gif->SavedImages[0];
  // Row 40 is clear of the caption box, which ends before y = 35. The source rows are identical,
  // so differing indices would come from the mapping.
  const GifByteType* first = image.RasterBits + 40 * 200;
  for (int y = 41; y < 100; ++y)
    ASSERT_EQ(std::memcmp(first, image.RasterBits + y * 200, 200), 0) << "row " << y << " differs from row 40";
}

// Each frame column takes the strip column under its centre, floor((2x + 1) * stripWidth / 400):
// with strip columns of two alternating colours, a column off by one (the left edge sampled, a
// rounded instead of a floored index) shows as the other colour.
TEST(GifExport, FramesSampleTheStripColumnUnderEachCentre) {
  const Rgb even{37, 150, 200}, odd{210, 90, 20};
  // Width 600 exposes left-edge sampling: frame column 0 must take strip column 600 / 400 = 1, not
  // 0. Width 201 exposes rounding: column 99 gives 39999 / 400 = 99.9975, so 99 and not 100. Width
  // 77 is narrower than the frame, and column 199 gives 76, the last one, where rounding would
  // step outside the strip.
  for (const std::int32_t stripWidth : {400, 600, 201, 199, 1281, 77}) {
    Picture strip(stripWidth, 60);
    for (std::int32_t y = 0; y < strip.Height(); ++y)
      for (std::int32_t x = 0; x < stripWidth; ++x) {
        const Rgb c = x % 2 == 0 ? even : odd;
        std::uint8_t* px = strip.Row(y) + 3 * x;
        px[0] = c.b, px[1] = c.g, px[2] = c.r;
      }
    const auto d = Decode(EncodeGif({strip}, 1, 400, 200));  // frames of 200 x 100
    ASSERT_TRUE(d->gif);
    const SavedImage& image = d->gif->SavedImages[0];
    ASSERT_EQ(image.ImageDesc.Width, 200);
    for (int x = 0; x < 200; ++x) {
      // Evaluated from left to right in whole numbers, so the division floors before % 2 takes the
      // parity.
      const Rgb expected = (2 * x + 1) * stripWidth / 400 % 2 == 0 ? even : odd;
      for (const int y : {40, 99}) ASSERT_EQ(PixelAt(image, x, y), expected) << stripWidth << ": column " << x;
    }
  }
}

TEST(GifExport, SameStripsGiveTheSameFile) {
  const auto strips = FlatStrips(3, 1920, 1080);
  // Both encodings run in one process, so state carried over from the first would show as a
  // difference.
  EXPECT_EQ(EncodeGif(strips, 3, 1920, 1080), EncodeGif(strips, 3, 1920, 1080));
}

// strips is the number of pictures handed over and photoCount the number claimed, so the two can
// disagree. w and h are the output size, independent of the 64 x 40 from which the strips are
// shaped.
struct FailureCase {
  const char* name;
  std::int32_t strips, photoCount, w, h;
  const char* message;
};

class GifRefused : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GifRefused, WithAClearMessageAndNoFile) {
  const FailureCase c = GetParam();
  const fs::path target = test::ScratchDir(std::string("gif-refused-") + c.name) / "views.gif";
  test::WriteFileBytes(target, "earlier");
  try {
    ExportGif(FlatStrips(c.strips, 64, 40), c.photoCount, c.w, c.h, target.string());
    ADD_FAILURE() << "exported";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_EQ(test::ReadFileBytes(target), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// Zero strips for zero photos agree in number and are still refused. With width 0, h / w is
// infinite for height 800 but undefined for height 0, hence two messages. TooTall reaches 200 *
// 400 / 1 = 80000, beyond what GIF's 16-bit sizes hold.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GifRefused,
    ::testing::Values(
        FailureCase{"NoMerge", 0, 3, 1280, 800, "There is no merge to export: merge first"},
        FailureCase{"NoPhotos", 0, 0, 1280, 800, "There is no merge to export: merge first"},
        FailureCase{"StripsMissing", 2, 3, 1280, 800, "There is no merge to export: merge first"},
        FailureCase{"WidthZero", 1, 1, 0, 800, "Floating point division by zero"},
        FailureCase{"BothZero", 1, 1, 0, 0, "Invalid floating point operation"},
        FailureCase{"HeightZero", 1, 1, 1280, 0, "Cannot export a GIF with frames of 200 x 0 pixels"},
        FailureCase{"TooTall", 1, 1, 1, 400,
                    "Cannot export a GIF with frames of 200 x 80000 pixels (at most 65535 a side)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifExport, FileHoldsTheEncodingAndAMissingFolderIsReported) {
  const fs::path dir = test::ScratchDir("gif-file");
  const auto strips = FlatStrips(2, 1280, 800);
  ExportGif(strips, 2, 1280, 800, (dir / "views.gif").string());
  EXPECT_EQ(test::ReadFileBytes(dir / "views.gif"), EncodeGif(strips, 2, 1280, 800));
  // The folder "no" is not created, and the same strips have just been exported, so the error
  // expected here comes from creating the file and not from encoding.
  const std::string missing = (dir / "no" / "views.gif").string();
  try {
    ExportGif(strips, 2, 1280, 800, missing);
    ADD_FAILURE() << "exported";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missing + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace vyrn
