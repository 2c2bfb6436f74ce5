// The BMP reader on small files built here, and on the BMP Suite against its reference PNGs.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

using test::BmpSpec;
using test::Bytes;
using test::Gradient;
using test::MakeBmp;

Picture Decode(const std::string& file) { return DecodeBmp(Bytes(file), file.size()); }

// Low byte first, as BMP stores its numbers: 0x7C1F becomes 1F 7C 00 00. The first two bytes are
// therefore also the right form of a 16-bit pixel.
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Palette entry k is blue k, green 10k, red 20k (4-byte entries, or 3 for the core header).
std::string Palette(int count, int entryBytes) {
  std::string p;
  for (int k = 0; k < count; ++k) {
    // Values wrap at 256, so entry 255 is blue 255, green 246, red 236. SetIndex wraps in the same
    // way, which keeps file and expectation equal.
    p += {static_cast<char>(k), static_cast<char>(10 * k), static_cast<char>(20 * k)};
    if (entryBytes == 4) p += '\0';
  }
  return p;
}
// Writes the colour that Palette gives entry k, so an expected picture can be built from indices.
// The two formulas must change together.
void SetIndex(Picture& pic, int x, int y, int k) {
  std::uint8_t* px = pic.Row(y) + 3 * x;
  px[0] = static_cast<std::uint8_t>(k), px[1] = static_cast<std::uint8_t>(10 * k),
  px[2] = static_cast<std::uint8_t>(20 * k);
}

TEST(Bmp, RowsBottomUpOrTopDown) {
  const Picture want = Gradient(5, 3);
  EXPECT_EQ(Decode(test::Bmp24(want)), want);

  // A negative height means that the top row comes first in the file, so the rows are appended in
  // the picture's own order.
  BmpSpec topDown{.width = 5, .height = -3};
  // Five pixels take 15 bytes; the one zero pads the row to a multiple of four.
  for (int y = 0; y < 3; ++y)
    topDown.pixels += std::string(reinterpret_cast<const char*>(want.Row(y)), 15) + '\0';
  EXPECT_EQ(Decode(MakeBmp(topDown)), want);

  // The last row may lack its padding.
  std::string unpadded = test::Bmp24(want);
  // Removes the one padding byte of the last row in the file; its pixels are still complete.
  unpadded.pop_back();
  EXPECT_EQ(Decode(unpadded), want);
}

// Indexed pixels are packed from the high bits of each byte; the index of (x, y) is
// (x + 2y) mod 2^bits.
struct IndexedCase {
  int bits;
  // Size of the info header in bytes. 12 is the core header, the one with 3-byte palette entries.
  std::uint32_t infoSize;
};
class BmpIndexed : public ::testing::TestWithParam<IndexedCase> {};

// Fills the expected picture and the packed file rows in the same loop, from the same index, so
// the two cannot drift apart.
TEST_P(BmpIndexed, PaletteLookUp) {
  const auto [bits, infoSize] = GetParam();
  const int w = 7, h = 3, colors = 1 << bits;
  Picture want(w, h);
  BmpSpec spec{.infoSize = infoSize, .width = w, .height = h, .bits = static_cast<std::uint16_t>(bits)};
  spec.palette = Palette(colors, infoSize == 12 ? 3 : 4);
  // Rows are padded to whole groups of 32 bits: 7 pixels of 1 bit give 38 / 32 * 4 = 4 bytes, 7
  // pixels of 8 bits give 87 / 32 * 4 = 8.
  const int stride = (w * bits + 31) / 32 * 4;
  for (int fileRow = 0; fileRow < h; ++fileRow) {
    std::string row(stride, '\0');
    // The height is positive, so the file starts with the bottom row: file row 0 is y = 2.
    const int y = h - 1 - fileRow;
    for (int x = 0; x < w; ++x) {
      const int k = (x + 2 * y) % colors;
      SetIndex(want, x, y, k);
      const int bit = x * bits;
      // The first pixel of a byte takes its highest bits. With 2 bits and x = 5, bit is 10: byte
      // 1, shifted left by 8 - 2 - 2 = 4. The OR keeps the pixels already packed into that byte.
      row[bit / 8] = static_cast<char>(row[bit / 8] | k << (8 - bits - bit % 8));
    }
    spec.pixels += row;
  }
  EXPECT_EQ(Decode(MakeBmp(spec)), want);
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpIndexed,
                         ::testing::Values(IndexedCase{1, 40}, IndexedCase{2, 40}, IndexedCase{4, 40},
                                           IndexedCase{8, 40}, IndexedCase{8, 12}, IndexedCase{4, 124},
                                           IndexedCase{8, 64}));

TEST(Bmp, IndexPastPaletteIsBlack) {
  BmpSpec spec{.width = 2, .height = 1, .bits = 8, .colorsUsed = 2};
  spec.palette = Palette(2, 4);
  // Indices 1 and 5, then two bytes of row padding. The palette has entries 0 and 1 only.
  spec.pixels = std::string("\x01\x05\0\0", 4);
  // The second pixel is not set below: a new picture is black, which is what index 5 must give.
  Picture want(2, 1);
  SetIndex(want, 0, 0, 1);
  EXPECT_EQ(Decode(MakeBmp(spec)), want);
}

// One pixel of 16 or 32 bits, with the default layout or with masks; channel values are scaled
// to 0..255 with rounding.
struct FieldCase {
  std::uint16_t bits;
  // 0 is the default layout, 3 reads the colour masks, and 6 reads an alpha mask as well.
  std::uint32_t compression;
  std::uint32_t infoSize;
  std::vector<std::uint32_t> masks;  // red, green, blue (, alpha)
  // Stored low byte first; a 16-bit case uses only the lower two bytes.
  std::uint32_t pixel;
  // Expected bytes in the order the picture holds them, blue first.
  std::uint8_t b, g, r;
};
class BmpBitFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(BmpBitFields, ChannelsScaledFromMasks) {
  const FieldCase& c = GetParam();
  BmpSpec spec{.infoSize = c.infoSize, .width = 1, .height = 1, .bits = c.bits, .compression = c.compression};
  std::string masks;
  for (std::uint32_t m : c.masks) masks += Le32(m);
  std::string file = MakeBmp(spec);
  if (c.infoSize == 40) {
    spec.palette = masks;  // after a 40-byte header the masks precede the palette
    file = MakeBmp(spec);
  } else {
    file = MakeBmp(spec);
    // A longer header has room for the masks inside itself, 40 bytes in, after the 14 bytes of the
    // file header. Overwriting them in place keeps the file's length, so the pixel still starts
    // where the header says.
    file.replace(14 + 40, masks.size(), masks);
  }
  // The file was built without pixels, so its end is where the pixel belongs. A 16-bit pixel then
  // needs two more bytes to fill its row to four.
  file += Le32(c.pixel).substr(0, c.bits / 8);
  if (c.bits == 16) file += std::string(2, '\0');
  const Picture pic = Decode(file);
  ASSERT_EQ(pic.Width(), 1);
  EXPECT_EQ(pic.Data()[0], c.b);
  EXPECT_EQ(pic.Data()[1], c.g);
  EXPECT_EQ(pic.Data()[2], c.r);
}

// Scaling is value * 255 / mask maximum, rounded. In 0x8410 with 5-6-5 masks red is 16 of 31,
// giving 131.6 and so 132, and green is 32 of 63, giving 129.5 and so 130. The 10-bit red 512 of
// 1023 gives 128. The alpha 0x80 in the case with four masks leaves the colours as they are, and a
// mask of zero gives 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BmpBitFields,
    ::testing::Values(FieldCase{16, 0, 40, {}, 0x7C1F, 255, 0, 255},        // default 5-5-5
                      FieldCase{16, 0, 40, {}, 0x0210, 132, 132, 0},        // 5-bit 16 -> 132
                      FieldCase{16, 3, 40, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0, 255, 0},
                      FieldCase{16, 3, 40, {0xF800, 0x07E0, 0x001F}, 0x8410, 132, 130, 132},
                      FieldCase{32, 0, 40, {}, 0xAAFF8040, 64, 128, 255},   // top byte ignored
                      FieldCase{32, 3, 124, {0xFF, 0xFF00, 0xFF0000}, 0x00102030, 16, 32, 48},
                      FieldCase{32, 3, 40, {0x3FF00000, 0xFFC00, 0x3FF}, 0x20000000 | 0x3FF, 255, 0, 128},
                      FieldCase{32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80112233, 0x33, 0x22, 0x11},
                      FieldCase{16, 3, 40, {0x0F00, 0x00F0, 0}, 0x0FF0, 0, 255, 255}));  // no blue

struct RleCase {
  const char* name;
  // 1 is RLE with 8-bit indices, 2 is RLE with 4-bit indices; the test derives the bit depth from
  // it.
  std::uint32_t compression;
  int width, height;
  std::string data;
  // Must have height rows of width entries each, since the test indexes it without checking.
  std::vector<std::vector<int>> rows;  // palette index per pixel, top row first; -1 = black
};
// GoogleTest finds this by argument-dependent lookup and shows the name for a case instead of
// dumping its bytes.
void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }
class BmpRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRle, Decodes) {
  const RleCase& c = GetParam();
  BmpSpec spec{.width = c.width, .height = c.height, .bits = static_cast<std::uint16_t>(c.compression == 1 ? 8 : 4),
               .compression = c.compression};
  // Sixteen entries also do for the 8-bit streams, whose highest index is 7.
  spec.palette = Palette(16, 4);
  spec.pixels = c.data;
  Picture want(c.width, c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.rows[y][x] >= 0) SetIndex(want, x, y, c.rows[y][x]);
  EXPECT_EQ(Decode(MakeBmp(spec)), want);
}

using S = std::string;
// The streams contain zero bytes, so each gives its length. In the second, 0 0 ends the bottom
// row, 0 2 2 1 then moves two right and one up, and the 7 lands at x = 2 of the top row.
INSTANTIATE_TEST_SUITE_P(
    Streams, BmpRle,
    ::testing::Values(
        // Bottom row: a run of three; top row: three literals (padded to an even count), end.
        RleCase{"rle8_run_literal", 1, 4, 2, S("\x03\x01\x00\x00\x00\x03\x02\x03\x04\x00\x00\x01", 12),
                {{2, 3, 4, -1}, {1, 1, 1, -1}}},
        // A run past the right edge is cut; a delta skips pixels, which stay black; early end.
        RleCase{"rle8_overflow_delta", 1, 4, 3, S("\x06\x05\x00\x00\x00\x02\x02\x01\x01\x07\x00\x01", 12),
                {{-1, -1, 7, -1}, {-1, -1, -1, -1}, {5, 5, 5, 5}}},
        // RLE4 runs alternate two nibbles; literals are packed two a byte.
        RleCase{"rle4_run_literal", 2, 5, 2, S("\x05\x12\x00\x00\x00\x03\x34\x50\x00\x01", 10),
                {{3, 4, 5, -1, -1}, {1, 2, 1, 2, 1}}}));

struct BadCase {
  const char* name;
  std::string file;
  // The whole expected text, not just a part of it.
  std::string message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
class BmpRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(BmpRefused, WithClearMessage) {
  const BadCase& c = GetParam();
  try {
    Decode(c.file);
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}

std::string Cut(std::string s, std::size_t n) { return s.substr(0, n); }
// A 16-bit file of one pixel whose red mask is m. The ones in a mask must be adjacent: 0xF00F has
// zeros between them and is refused, while 0x0F00 has none.
std::string WithMask(std::uint32_t m) {
  std::string f = MakeBmp({.width = 1, .height = 1, .bits = 16, .compression = 3,
                           .palette = Le32(m) + Le32(0xF0) + Le32(0xF), .pixels = S(4, '\0')});
  return f;
}

// Both strings must stay above kBad, which copies them: within one source file such objects are
// initialized in the order they are written.
const std::string kNotValid = msg::kBitmapNotValid;
const std::string kTruncated = "Bitmap image is truncated";
// Also feeds the row-by-row test below. The order of the decoder's checks shows in the messages:
// 100000 x 100000 is reported as too large although its pixels are missing too, while 10000 x
// 10000 needs about 300 MB, is within the bound and so counts as truncated. Compression 3 and 4
// mean Huffman and RLE24 only with the 64-byte header.
const BadCase kBad[] = {
    {"not_bm", "BA" + MakeBmp({}).substr(2), kNotValid},
    {"only_file_header", Cut(MakeBmp({}), 14), kNotValid},
    {"info_size_66", MakeBmp({.infoSize = 66}), kNotValid},
    {"info_cut_by_end", Cut(MakeBmp({.infoSize = 124}), 60), kNotValid},
    {"planes_0", MakeBmp({.planes = 0, .pixels = S(16, '\0')}), kNotValid},
    {"bits_30000", MakeBmp({.bits = 30000, .pixels = S(16, '\0')}), kNotValid},
    {"bits_3", MakeBmp({.bits = 3, .pixels = S(16, '\0')}), kNotValid},
    {"width_negative", MakeBmp({.width = -2, .pixels = S(16, '\0')}), kNotValid},
    {"height_0", MakeBmp({.height = 0}), kNotValid},
    {"rle_top_down", MakeBmp({.height = -2, .bits = 8, .compression = 1, .pixels = S("\0\1", 2)}), kNotValid},
    {"rle8_with_4_bits", MakeBmp({.bits = 4, .compression = 1, .pixels = S("\0\1", 2)}), kNotValid},
    {"bitfields_24", MakeBmp({.bits = 24, .compression = 3, .palette = S(12, '\xff'), .pixels = S(16, '\0')}),
     kNotValid},
    {"mask_with_gap", WithMask(0xF00F), kNotValid},
    {"compression_9", MakeBmp({.compression = 9, .pixels = S(16, '\0')}), kNotValid},
    {"pixel_offset_inside_header", MakeBmp({.pixelOffset = 20, .pixels = S(16, '\0')}), kNotValid},
    {"jpeg_inside", MakeBmp({.infoSize = 124, .bits = 0, .compression = 4, .pixels = "\xff\xd8"}),
     "Bitmap images holding JPEG data are not supported"},
    {"png_inside", MakeBmp({.infoSize = 124, .bits = 0, .compression = 5, .pixels = "\x89PNG"}),
     "Bitmap images holding PNG data are not supported"},
    {"os2_huffman", MakeBmp({.infoSize = 64, .bits = 1, .compression = 3, .pixels = S(16, '\0')}),
     "Bitmap images with Huffman compression are not supported"},
    {"os2_rle24", MakeBmp({.infoSize = 64, .bits = 24, .compression = 4, .pixels = S(16, '\0')}),
     "Bitmap images with RLE24 compression are not supported"},
    {"size_100000_squared", MakeBmp({.width = 100000, .height = 100000}),
     "Bitmap image size 100000 x 100000 pixels is too large (at most 1024 MB of pixels)"},
    {"rows_missing", MakeBmp({.width = 2, .height = 2, .pixels = S(8, '\0')}), kTruncated},
    {"huge_rows_missing", MakeBmp({.width = 10000, .height = 10000}), kTruncated},
    {"pixel_offset_past_end", MakeBmp({.pixelOffset = 4000}).substr(0, 100), kTruncated},
    {"rle_without_end", MakeBmp({.bits = 8, .compression = 1, .pixels = S("\x02\x01\x00\x00\x02", 5)}),
     kTruncated},
    {"rle_literal_cut", MakeBmp({.bits = 8, .compression = 1, .pixels = S("\x00\x05\x01\x02", 4)}), kTruncated},
    {"rle_delta_cut", MakeBmp({.bits = 8, .compression = 1, .pixels = S("\x00\x02\x01", 3)}), kTruncated},
};

INSTANTIATE_TEST_SUITE_P(Files, BmpRefused, ::testing::ValuesIn(kBad));

// No bytes at all is not an error, unlike a file cut after its header, and the null pointer must
// not be read.
TEST(Bmp, ZeroLengthIsEmptyPicture) {
  const Picture pic = DecodeBmp(nullptr, 0);
  EXPECT_EQ(pic.Width(), 0);
  EXPECT_EQ(pic.Height(), 0);
}

// The suite's good files against the reference renderings of its html/ folder: files that show
// the same picture share a reference. The 8-bit palette renderings hold a few entries one step
// off the files' palettes (42 where the palette says 43), so those compare within 1 and against
// pal8.bmp exactly.
TEST(Bmp, SuiteMatchesReferences) {
  const auto data = test::SharedData();
  if (data.empty()) GTEST_SKIP() << "no shared data";
  const auto suite = data / "bmpsuite";
  const auto decodeGood = [&](const std::string& name) {
    return Decode(test::ReadFileBytes(suite / "g" / (name + ".bmp")));
  };
  // Name of the BMP, then name of its reference; files storing the same picture in different ways
  // share one.
  const std::pair<const char*, const char*> exact[] = {
      {"pal1", "pal1"},   {"pal1wb", "pal1"},         {"pal1bg", "pal1bg"},           {"pal4", "pal4"},
      {"pal4rle", "pal4"}, {"rgb16", "rgb16"},        {"rgb16bfdef", "rgb16"},        {"rgb16-565", "rgb16-565"},
      {"rgb16-565pal", "rgb16-565"}, {"rgb24", "rgb24"}, {"rgb24pal", "rgb24"},       {"rgb32", "rgb24"},
      {"rgb32bf", "rgb24"}, {"rgb32bfdef", "rgb24"},
  };
  for (const auto& [bmp, png] : exact) {
    SCOPED_TRACE(bmp);
    EXPECT_EQ(decodeGood(bmp), test::ReadPng(suite / "html" / (std::string(png) + ".png")));
  }
  const std::pair<const char*, const char*> nearly[] = {
      {"pal8", "pal8"},         {"pal8w124", "pal8w124"}, {"pal8w125", "pal8w125"},
      {"pal8w126", "pal8w126"}, {"pal8nonsquare", "pal8nonsquare-e"},
  };
  for (const auto& [bmp, png] : nearly) {
    SCOPED_TRACE(bmp);
    EXPECT_LE(test::Compare(decodeGood(bmp), test::ReadPng(suite / "html" / (std::string(png) + ".png"))).max, 1);
  }
  // Our own decode becomes the reference here; the loop above has already held it to within 1 of
  // the rendering.
  const Picture pal8 = decodeGood("pal8");
  for (const char* same : {"pal8-0", "pal8os2", "pal8rle", "pal8topdown", "pal8v4", "pal8v5"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(decodeGood(same), pal8);
  }
}

}  // namespace
}  // namespace vyrn

namespace vyrn {
namespace {

// The band's rows as DecodeBmpRows hands them over, with their row numbers, or the error. The
// band asked for is clipped to the picture, as a sink must.
class RowRecorder final : public PictureRowSink {
 public:
  explicit RowRecorder(Band band) : band_(band) {}
  // Has to run before the first Row, which takes the row length from the clipped band.
  Band Size(std::int32_t width, std::int32_t height) noexcept override {
    // The right edge is clamped to no less than the left, so a band outside the picture gets width
    // 0, not a negative one. Left -3 with width 5 on a picture 13 wide gives columns 0 and 1.
    const int x0 = std::clamp(band_.left, 0, width), x1 = std::clamp(band_.left + band_.width, x0, width);
    const int y0 = std::clamp(band_.top, 0, height), y1 = std::clamp(band_.top + band_.height, y0, height);
    band_ = {x0, y0, x1 - x0, y1 - y0};
    return band_;
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    // Row number, colon, then the raw bytes of the band's pixels; pixels points at the band's
    // first column, not the picture's. The number makes a row delivered twice or out of order show
    // up.
    text_ += std::to_string(y) + ":" + std::string(reinterpret_cast<const char*>(pixels), 3 * std::size_t(band_.width));
  }
  std::string text_;

 private:
  // The band asked for until Size is called, the clipped one afterwards.
  Band band_;
};

// On an error only its message is returned and rows already received are dropped. A file that
// fails halfway thus compares equal to the whole decode, which has no rows to show.
std::string RowsOf(const std::string& file, const PictureRowSink::Band& band) {
  RowRecorder rows(band);
  try {
    DecodeBmpRows(Bytes(file), file.size(), rows);
  } catch (const Error& e) {
    return e.what();
  }
  return rows.text_;
}

// The same from the whole decode: the band clipped to the picture, top to bottom.
std::string RowsOfWholeDecode(const std::string& file, const PictureRowSink::Band& b) {
  Picture pic;
  try {
    pic = Decode(file);
  } catch (const Error& e) {
    return e.what();
  }
  // Must clip exactly as RowRecorder::Size does, or the two texts differ for reasons unrelated to
  // the decoder.
  const int x0 = std::clamp(b.left, 0, pic.Width()), x1 = std::clamp(b.left + b.width, x0, pic.Width());
  const int y0 = std::clamp(b.top, 0, pic.Height()), y1 = std::clamp(b.top + b.height, y0, pic.Height());
  std::string text;
  // A band without columns gives no text, so the row decoder must not call Row for it: even an
  // empty row would add its number.
  if (x1 > x0)
    for (int y = y0; y < y1; ++y)
      text += std::to_string(y) + ":" + std::string(reinterpret_cast<const char*>(pic.Row(y) + 3 * x0), 3 * std::size_t(x1 - x0));
  return text;
}

// Row by row gives the whole decode's band, or its error, for every kind of file: depths,
// palettes, bit fields, RLE, both row orders, the refused and truncated files, and the suite.
TEST(BmpRows, MatchTheWholeDecodeAndItsErrors) {
  const Picture scene = Gradient(13, 7);
  std::vector<std::pair<std::string, std::string>> files = {
      {"24 bottom-up", test::Bmp24(scene)},
      {"24 top-down", MakeBmp({.width = 3, .height = -2, .pixels = S(24, '\x5a')})},
      {"8 palette", MakeBmp({.width = 5, .height = 3, .bits = 8, .palette = Palette(256, 4), .pixels = S(24, '\x07')})},
      {"16 fields", WithMask(0x0F00)},
      {"32 default", MakeBmp({.width = 2, .height = 2, .bits = 32, .pixels = S("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16)})},
      {"empty", ""}};
  // For these both sides must return the same error message.
  for (const BadCase& c : kBad) files.emplace_back(c.name, c.file);
  // Without the shared data the files built here are still compared; the test is not skipped.
  if (const auto data = test::SharedData(); !data.empty())
    for (const char* folder : {"g", "q", "b"})
      for (const auto& entry : std::filesystem::directory_iterator(data / "bmpsuite" / folder))
        files.emplace_back(entry.path().filename().string(), test::ReadFileBytes(entry.path()));
  // The bands are the whole picture, a part inside it, one hanging over the left edge, and one of
  // zero width.
  for (const auto& [name, file] : files)
    for (const PictureRowSink::Band b : {PictureRowSink::Band{0, 0, 1 << 20, 1 << 20}, PictureRowSink::Band{1, 1, 4, 3},
                                         PictureRowSink::Band{-3, 2, 5, 1}, PictureRowSink::Band{0, 0, 0, 5}})
      EXPECT_EQ(RowsOf(file, b), RowsOfWholeDecode(file, b))
          << name << ", band " << b.left << "," << b.top << " " << b.width << "x" << b.height;
}

}  // namespace
}  // namespace vyrn
