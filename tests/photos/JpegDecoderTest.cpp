// The JPEG decoder: settings and colour handling against the reference decodes of the sample
// folders, damaged streams, refusals, and the region and row-by-row decodes against the full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

using test::Bytes;
using test::Gradient;

Picture Decode(const std::string& file) { return DecodeJpeg(Bytes(file), file.size()); }

std::string ErrorOf(const std::string& file) {
  try {
    Decode(file);
  } catch (const Error& e) {
    return e.what();
  }
  return "decoded";
}

Picture Crop(const Picture& p, int left, int top, int w, int h) {
  Picture out(w, h);
  for (int y = 0; y < h; ++y)
    std::copy_n(p.Row(top + y) + 3 * left, 3 * w, out.Row(y));
  return out;
}

std::filesystem::path Samples(const char* folder) {
  const auto data = test::SharedData();
  return data.empty() ? data : data / folder;
}
#define SKIP_WITHOUT(dir) \
  if ((dir).empty()) GTEST_SKIP() << "no shared data"

TEST(Jpeg, DecodesOwnEncodingInPictureOrder) {
  // Rows top first, blue first: a flipped or channel-swapped decode differs by about 100.
  const Picture want = Gradient(40, 24);
  const Picture got = Decode(test::EncodeJpeg(want, 100));
  EXPECT_LE(test::Compare(got, want).mean, 4.0);
}

TEST(Jpeg, BaselineMatchesReferenceDecode) {
  const auto dir = Samples("jpeg-libjpeg-turbo");
  SKIP_WITHOUT(dir);
  // testorig.ppm is also what a floating-point DCT decode of testorig.jpg with fancy upsampling
  // gives: the accurate integer DCT stays within a few steps of it, while the fast DCT or plain
  // upsampling would be tens of steps off near edges.
  const Picture got = Decode(test::ReadFileBytes(dir / "testorig.jpg"));
  const auto d = test::Compare(got, test::ReadPpm(dir / "testorig.ppm"));
  EXPECT_LE(d.max, 4);
  EXPECT_LT(d.mean, 0.5);
  // The arithmetic-coded file holds the same picture; its reference was decoded without fancy
  // upsampling, so only a small difference is allowed, not equality.
  const Picture ari = Decode(test::ReadFileBytes(dir / "testimgari.jpg"));
  EXPECT_LT(test::Compare(ari, test::ReadPpm(dir / "testimgari.ppm")).mean, 3.0);
}

TEST(Jpeg, GrayscaleWidensToThreeEqualChannels) {
  const auto dir = Samples("jpeg-libjpeg-turbo");
  SKIP_WITHOUT(dir);
  const Picture gray = Decode(test::ReadFileBytes(dir / "testimggray.jpg"));
  ASSERT_EQ(gray.Width(), 227);
  ASSERT_EQ(gray.Height(), 149);
  for (std::size_t i = 0; i < gray.ByteCount(); i += 3) {
    ASSERT_EQ(gray.Data()[i], gray.Data()[i + 1]);
    ASSERT_EQ(gray.Data()[i], gray.Data()[i + 2]);
  }
  // Its luminance follows the colour picture's.
  const Picture colour = Decode(test::ReadFileBytes(dir / "testorig.jpg"));
  double sum = 0;
  for (std::size_t i = 0; i < gray.ByteCount(); i += 3) {
    const double y = 0.114 * colour.Data()[i] + 0.587 * colour.Data()[i + 1] + 0.299 * colour.Data()[i + 2];
    sum += std::abs(y - gray.Data()[i]);
  }
  EXPECT_LT(sum / (gray.ByteCount() / 3), 3.0);
}

TEST(Jpeg, AdobeCmykConvertsToTheRgbPicture) {
  const auto dir = Samples("jpeg-pillow");
  SKIP_WITHOUT(dir);
  const Picture cmyk = Decode(test::ReadFileBytes(dir / "pil_sample_cmyk.jpg"));
  const Picture rgb = Decode(test::ReadFileBytes(dir / "pil_sample_rgb.jpg"));
  // Two encodings of one picture; reading the inverted CMYK as plain CMYK would give its negative.
  EXPECT_LT(test::Compare(cmyk, rgb).mean, 6.0);
}

TEST(Jpeg, DamagedDataIsSteppedOver) {
  std::string file = test::EncodeJpeg(Gradient(64, 48));
  // Bytes in the middle of the entropy-coded data (past the headers, before the end marker),
  // changed to values that are no marker.
  for (std::size_t i = file.size() / 2; i < file.size() / 2 + 12; ++i) file[i] = static_cast<char>(0x5A + i % 7);
  const Picture got = Decode(file);
  EXPECT_EQ(got.Width(), 64);
  EXPECT_EQ(got.Height(), 48);

  std::string cut = test::EncodeJpeg(Gradient(64, 48));
  cut.resize(cut.size() * 2 / 3);
  EXPECT_EQ(Decode(cut).Height(), 48);

  const auto dir = Samples("jpeg-pillow");
  SKIP_WITHOUT(dir);
  EXPECT_EQ(Decode(test::ReadFileBytes(dir / "truncated_jpeg.jpg")).Width(), 100);
}

TEST(Jpeg, LibraryErrorsCarryTheMessageCode) {
  EXPECT_EQ(ErrorOf(test::Bmp24(Gradient(2, 2))), msg::JpegError(JERR_NO_SOI));
  EXPECT_EQ(ErrorOf(""), msg::JpegError(JERR_INPUT_EMPTY));
  std::string headerOnly = test::EncodeJpeg(Gradient(8, 8)).substr(0, 20);
  EXPECT_EQ(ErrorOf(headerOnly).rfind("JPEG error #", 0), 0u);

  const auto dir = Samples("jpeg-libjpeg-turbo");
  SKIP_WITHOUT(dir);
  EXPECT_EQ(ErrorOf(test::ReadFileBytes(dir / "testorig12.jpg")), msg::JpegError(JERR_BAD_PRECISION));
  EXPECT_EQ(ErrorOf(test::ReadFileBytes(dir / "monkey12.jpg")), msg::JpegError(JERR_BAD_PRECISION));
}

// The frame header's size is checked before the library allocates for it.
TEST(Jpeg, OversizedFrameIsRefusedBeforeDecoding) {
  std::string file = test::EncodeJpeg(Gradient(8, 8));
  const std::size_t sof = file.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  file[sof + 5] = static_cast<char>(0xEA), file[sof + 6] = 0x60;  // height 60000
  file[sof + 7] = static_cast<char>(0xEA), file[sof + 8] = 0x60;  // width 60000
  EXPECT_EQ(ErrorOf(file), "JPEG image size 60000 x 60000 pixels is too large (at most 1024 MB of pixels)");
}

// Collects the rows DecodeJpegRows hands over into a picture of the band asked for.
class BandCollector final : public PictureRowSink {
 public:
  explicit BandCollector(Band band) : band_(band), picture_(band.width, band.height) {}
  Band Size(std::int32_t, std::int32_t) noexcept override { return band_; }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    if (y == band_.top + rows_) std::memcpy(picture_.Row(rows_), pixels, picture_.RowBytes());
    ++rows_;  // a row out of order or twice leaves the count wrong
  }
  Picture Take() { return rows_ == band_.height ? std::move(picture_) : Picture(); }

 private:
  Band band_;
  Picture picture_;
  std::int32_t rows_ = 0;
};

TEST(JpegRegion, EqualsTheCutOfTheFullDecode) {
  // An incomplete progressive file is where block smoothing acts, and where a region's edges
  // would show if its context were too narrow.
  std::string cutProgressive = test::EncodeJpeg(Gradient(150, 90), 90, true);
  cutProgressive.resize(cutProgressive.size() / 3);
  std::vector<std::pair<std::string, std::string>> files = {{"gradient", test::EncodeJpeg(Gradient(61, 45))},
                                                            {"cut progressive", cutProgressive}};
  const auto data = test::SharedData();
  if (!data.empty()) {
    for (const char* name : {"jpeg-libjpeg-turbo/testorig.jpg", "jpeg-libjpeg-turbo/testimgp.jpg",
                             "jpeg-libjpeg-turbo/testimggray.jpg", "jpeg-libjpeg-turbo/testimgari.jpg",
                             "jpeg-libjpeg-turbo/testimgfst100.jpg", "jpeg-pillow/pil_sample_cmyk.jpg",
                             "jpeg-pillow/hopper.jpg", "jpeg-pillow/flower.jpg", "jpeg-pillow/rgb.jpg"})
      files.emplace_back(name, test::ReadFileBytes(data / name));
    std::string cut = test::ReadFileBytes(data / "jpeg-libjpeg-turbo/testimgp.jpg");
    cut.resize(1600);
    files.emplace_back("testimgp.jpg cut", cut);
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const Picture full = Decode(bytes);
    const int w = full.Width(), h = full.Height();
    const int rects[][4] = {{0, 0, w, h},          {0, 0, 1, 1},          {w - 1, h - 1, 1, 1},
                            {17, 9, 23, 31},       {8, 8, 16, 16},        {w - 5, h - 7, 5, 7},
                            {w / 2, 0, 1, h},      {0, h / 2, w, 3},      {33, 15, 0, 0},
                            {w / 3, h / 3, w / 3, h / 3}};
    for (const auto& r : rects) {
      SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << " " << r[2] << "x" << r[3]);
      EXPECT_EQ(DecodeJpegRegion(Bytes(bytes), bytes.size(), r[0], r[1], r[2], r[3]), Crop(full, r[0], r[1], r[2], r[3]));
      BandCollector rows({r[0], r[1], r[2], r[3]});
      DecodeJpegRows(Bytes(bytes), bytes.size(), rows);
      if (r[2] > 0 && r[3] > 0) {
        EXPECT_EQ(rows.Take(), Crop(full, r[0], r[1], r[2], r[3])) << "row by row";
      }
    }
  }
}

// A JPEG file with restart markers every `restartRows` rows of blocks (0: none) and the given
// chroma subsampling, the features a decode that skips rows has to step through correctly.
std::string EncodeWithRestarts(const Picture& pic, int restartRows, int hSamp, int vSamp, bool progressive) {
  return test::EncodeJpeg(pic, test::JpegOptions{85, progressive, restartRows, hSamp, vSamp});
}

// What a band of the whole decode is, or its error.
std::string BandOfWholeDecode(const std::string& file, const PictureRowSink::Band& b) {
  try {
    const Picture full = Decode(file);
    return b.width > 0 && b.height > 0 ? std::string(reinterpret_cast<const char*>(Crop(full, b.left, b.top, b.width, b.height).Data()),
                                                     static_cast<std::size_t>(b.width) * b.height * 3)
                                       : std::string();
  } catch (const Error& e) {
    return e.what();
  }
}

std::string BandRowByRow(const std::string& file, const PictureRowSink::Band& b) {
  try {
    BandCollector rows(b);
    DecodeJpegRows(Bytes(file), file.size(), rows);
    const Picture got = rows.Take();
    return std::string(reinterpret_cast<const char*>(got.Data()), got.ByteCount());
  } catch (const Error& e) {
    return e.what();
  }
}

// Damage anywhere, and above all below the band, fails (or is stepped over) exactly as in the
// whole decode: truncations, stray markers in the entropy-coded data, and a second frame after
// the last scan.
TEST(JpegRows, FailWhereTheWholeDecodeFails) {
  const Picture scene = Gradient(150, 120);
  std::vector<std::pair<std::string, std::string>> sources = {
      {"baseline 4:2:0", EncodeWithRestarts(scene, 0, 2, 2, false)},
      {"restarts 4:2:0", EncodeWithRestarts(scene, 1, 2, 2, false)},
      {"restarts 4:2:2", EncodeWithRestarts(scene, 2, 2, 1, false)},
      {"restarts 4:4:4", EncodeWithRestarts(scene, 1, 1, 1, false)},
      {"luma 1x2", EncodeWithRestarts(scene, 1, 1, 2, false)},
      {"luma 4x1", EncodeWithRestarts(scene, 0, 4, 1, false)},
      {"luma 2x4 progressive", EncodeWithRestarts(scene, 0, 2, 4, true)},
      {"progressive", EncodeWithRestarts(scene, 0, 2, 2, true)},
      {"progressive restarts", EncodeWithRestarts(scene, 1, 2, 2, true)}};
  if (const auto dir = Samples("jpeg-libjpeg-turbo"); !dir.empty())
    sources.emplace_back("arithmetic", test::ReadFileBytes(dir / "testimgari.jpg"));
  const char* markers[] = {"\xFF\xD9", "\xFF\xDA", "\xFF\xC0", "\xFF\xD3", "\xFF\xC4", "\x00\xFF"};
  int failures = 0;
  for (const auto& [name, clean] : sources) {
    std::vector<std::string> damaged = {clean};
    std::string trailing = clean.substr(0, clean.size() - 2);
    damaged.push_back(trailing + std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xD9", 15));
    damaged.push_back(trailing + std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\xFF\xD9", 12));
    for (int i = 1; i < 16; ++i) {
      const std::size_t at = clean.size() * static_cast<std::size_t>(i) / 16;
      damaged.push_back(clean.substr(0, at));
      std::string marked = clean;
      marked.replace(at, 2, markers[i % 6], 2);
      damaged.push_back(marked);
    }
    const Picture full = Decode(clean);
    const int w = full.Width(), h = full.Height();
    const PictureRowSink::Band bands[] = {{0, 0, w, h}, {0, 0, w, 5}, {w / 3, 8, w / 4, h / 5}, {0, h / 2, w, 1},
                                          {0, 0, 0, 0}};
    for (std::size_t d = 0; d < damaged.size(); ++d)
      for (const auto& b : bands) {
        SCOPED_TRACE(testing::Message() << name << ", damage " << d << ", band " << b.left << "," << b.top << " "
                                        << b.width << "x" << b.height);
        const std::string whole = BandOfWholeDecode(damaged[d], b);
        EXPECT_EQ(BandRowByRow(damaged[d], b), whole);
        failures += whole.rfind("JPEG error", 0) == 0;
      }
  }
  EXPECT_GT(failures, 0);  // the damage above does make some decodes fail
}

// Asks the decoder only for the rows of a band that `wanted` marks (one flag per band row), as the
// strip builder does, and keeps those: the band's wanted rows one after another, or what went
// wrong with them.
class PickingSink final : public PictureRowSink {
 public:
  PickingSink(Band band, const std::vector<bool>& wanted) : band_(band), wanted_(wanted) {}
  // The decoder hands over the band clipped to the picture (for a file that turns out smaller).
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    width_ = ClipBand(band_, w, h).width;
    return band_;
  }
  std::int32_t NextRow(std::int32_t y) noexcept override {
    while (y < band_.top + band_.height && !wanted_[y - band_.top]) ++y;
    return y;
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    inOrder_ = inOrder_ && y > last_;
    last_ = y;
    if (y < band_.top || y >= band_.top + band_.height || !wanted_[y - band_.top]) return;
    rows_.append(reinterpret_cast<const char*>(pixels), static_cast<std::size_t>(width_) * 3);
    ++got_;
  }
  std::string Result() const {
    const auto count = std::count(wanted_.begin(), wanted_.end(), true);
    return inOrder_ && got_ == count ? rows_ : "rows missing or out of order";
  }

 private:
  Band band_;
  std::int32_t width_ = 0;
  const std::vector<bool>& wanted_;
  std::string rows_;
  std::int32_t last_ = -1;
  std::ptrdiff_t got_ = 0;
  bool inOrder_ = true;
};

// The wanted rows of a band of the whole decode, or its error.
std::string PickedFromWholeDecode(const Picture& full, const std::string& error, const PictureRowSink::Band& b,
                                  const std::vector<bool>& wanted) {
  if (!error.empty()) return error;
  std::string rows;
  for (int y = 0; y < b.height; ++y)
    if (wanted[y]) rows.append(reinterpret_cast<const char*>(full.Row(b.top + y) + 3 * b.left), 3 * b.width);
  return rows;
}

std::string PickedRowByRow(const std::string& file, const PictureRowSink::Band& b, const std::vector<bool>& wanted) {
  try {
    PickingSink sink(b, wanted);
    DecodeJpegRows(Bytes(file), file.size(), sink);
    return sink.Result();
  } catch (const Error& e) {
    return e.what();
  }
}

// One file under the skipping decode: every band and set of wanted rows that `patterns` gives
// equals the whole decode's rows, or fails with its message.
struct Picking {
  PictureRowSink::Band band;
  std::vector<bool> wanted;
};
void ExpectPickedRowsOfWholeDecode(const std::string& file, const std::vector<Picking>& patterns) {
  Picture full;
  std::string error;
  try {
    full = Decode(file);
  } catch (const Error& e) {
    error = e.what();
  }
  for (const Picking& p : patterns) {
    const std::string got = PickedRowByRow(file, p.band, p.wanted);
    if (got == PickedFromWholeDecode(full, error, p.band, p.wanted)) continue;
    std::string rows;
    for (std::size_t y = 0; y < p.wanted.size(); ++y) rows += p.wanted[y] ? '1' : '0';
    ADD_FAILURE() << "band " << p.band.left << "," << p.band.top << " " << p.band.width << "x" << p.band.height
                  << ", rows wanted " << rows << (error.empty() ? "" : ", whole decode: " + error)
                  << (got.size() < 100 ? ", got: " + got : "");
    return;
  }
}

std::vector<bool> EveryKth(int n, int k, int phase) {
  std::vector<bool> wanted(static_cast<std::size_t>(n));
  for (int y = 0; y < n; ++y) wanted[y] = y % k == phase;
  return wanted;
}

// Bands and wanted rows that make the decoder skip from every kind of place: a full-width band
// from every top row, one gap of every length from every row, a single row alone, and short gaps
// over and over as the strips sample them; with `exhaustive` false only a few of each.
std::vector<Picking> SkipPatterns(int w, int h, bool exhaustive) {
  std::vector<Picking> patterns;
  const int step = exhaustive ? 1 : std::max(1, h / 5);
  for (int top = 0; top < h; top += step) patterns.push_back({{0, top, w, h - top}, std::vector<bool>(h - top, true)});
  for (int from = 0; from < h; from += step)
    for (int n = 1; from + n <= h; n += exhaustive ? 1 : std::max(1, (h - from) / 3)) {
      std::vector<bool> wanted(static_cast<std::size_t>(h), true);
      std::fill_n(wanted.begin() + from, n, false);
      patterns.push_back({{0, 0, w, h}, wanted});
    }
  for (int y = 0; y < h; y += step) {
    std::vector<bool> wanted(static_cast<std::size_t>(h), false);
    wanted[y] = true;
    patterns.push_back({{0, 0, w, h}, wanted});
  }
  for (const int k : {2, 3, 5})
    for (int phase = 0; phase < k; ++phase) patterns.push_back({{0, 0, w, h}, EveryKth(h, k, phase)});
  // Every third row of bands that begin or end at every row: gaps that run into the band's first
  // row or up to its end, where the skip goes on above or below the band.
  for (int edge = 1; edge < h; edge += step)
    for (int phase = 0; phase < 3; ++phase) {
      patterns.push_back({{0, edge, w, h - edge}, EveryKth(h - edge, 3, phase)});
      patterns.push_back({{0, 0, w, edge}, EveryKth(edge, 3, phase)});
    }
  // The rows a nearest-neighbour squeeze of the middle of the picture to 12/25 of its height takes,
  // in the middle columns.
  const int top = h / 8, rows = h - 2 * top, out = std::max(1, rows * 12 / 25);
  std::vector<bool> sampled(static_cast<std::size_t>(rows), false);
  for (int d = 0; d < out; ++d) sampled[(2 * std::int64_t{d} + 1) * rows / (2 * out)] = true;
  patterns.push_back({{0, top, w, rows}, sampled});
  patterns.push_back({{w / 3, top, std::max(1, w / 3), rows}, sampled});
  return patterns;
}

// Texture with edges and grain, so that upsampling and block smoothing change the pixels.
Picture Textured(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(x * 23 + y * 7 + (x * y) % 17 * 9);
      px[1] = static_cast<std::uint8_t>((x / 3 + y / 2) % 2 ? 200 - y : 40 + x);
      px[2] = static_cast<std::uint8_t>((x * x + 3 * y * y) % 251);
    }
  return p;
}

struct SamplingKind {
  const char* name;
  test::JpegOptions options;
  int width = 21;
  bool cut = false;  // an incomplete progressive file, where block smoothing acts
};

void PrintTo(const SamplingKind& kind, std::ostream* os) { *os << kind.name; }

class JpegRowsSkipping : public testing::TestWithParam<SamplingKind> {};

// Every sampling kind, with and without upsampling that looks at the rows above and below, with
// row groups of 1, 2 and 4 rows, restart markers, arithmetic coding and progressive files; three
// and a half rows of blocks tall, so that gaps begin and end in the first, a middle and the last.
TEST_P(JpegRowsSkipping, GivesTheRowsOfTheWholeDecode) {
  const SamplingKind& kind = GetParam();
  const int blockRows = 8 * std::max(kind.options.lumaV, kind.options.chromaV);
  const int h = 3 * blockRows + blockRows / 2 + 1;
  std::string file = test::EncodeJpeg(Textured(kind.width, h), kind.options);
  if (kind.cut) file.resize(file.size() * 2 / 5);
  ExpectPickedRowsOfWholeDecode(file, SkipPatterns(kind.width, h, true));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegRowsSkipping,
    testing::Values(SamplingKind{"Baseline444", {90, false, 0, 1, 1}}, SamplingKind{"Baseline422Restarts", {90, false, 1, 2, 1}},
                    SamplingKind{"Baseline420", {90, false, 0, 2, 2}}, SamplingKind{"Baseline420Restarts", {90, false, 1, 2, 2}},
                    SamplingKind{"Baseline440", {90, false, 0, 1, 2}}, SamplingKind{"Baseline411", {90, false, 0, 4, 1}},
                    SamplingKind{"Luma2x4", {90, false, 0, 2, 4}}, SamplingKind{"All1x2", {90, false, 0, 1, 2, 1, 2}},
                    SamplingKind{"Baseline420ThreeWide", {90, false, 0, 2, 2}, 3},
                    SamplingKind{"Grey", {90, false, 0, 1, 1, 1, 1, true}},
                    SamplingKind{"Grey2x2", {90, false, 0, 2, 2, 1, 1, true}},
                    SamplingKind{"Arithmetic420Restarts", {90, false, 1, 2, 2, 1, 1, false, true}},
                    SamplingKind{"Progressive420", {90, true, 0, 2, 2}},
                    SamplingKind{"Progressive420Cut", {90, true, 0, 2, 2}, 21, true},
                    SamplingKind{"Progressive444Cut", {90, true, 0, 1, 1}, 21, true},
                    SamplingKind{"Progressive440Cut", {90, true, 1, 1, 2}, 21, true},
                    SamplingKind{"ProgressiveLuma2x4Cut", {90, true, 0, 2, 4}, 21, true},
                    SamplingKind{"ProgressiveGrey2x2Cut", {90, true, 0, 2, 2, 1, 1, true}, 21, true}),
    [](const testing::TestParamInfo<SamplingKind>& info) { return std::string(info.param.name); });

// Every JPEG file of the sample folders and of the regression corpus, whole, cut short and with a
// second frame after its last scan: the same rows or the same error as the whole decode.
TEST(JpegRowsSampleFiles, GiveTheRowsOfTheWholeDecode) {
  const auto data = test::SharedData();
  SKIP_WITHOUT(data);
  std::vector<std::filesystem::path> paths = test::FilesUnder(data);
  for (const auto& path : test::FilesUnder(VYRN_PHOTOS_CORPUS)) paths.push_back(path);
  int files = 0;
  for (const auto& path : paths) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".jpg" && ext != ".jpeg") continue;
    ++files;
    const std::string clean = test::ReadFileBytes(path);
    std::string trailing = clean.substr(0, clean.size() - 2);
    trailing += std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xD9", 15);
    const std::pair<const char*, std::string> variants[] = {
        {"whole", clean}, {"cut", clean.substr(0, clean.size() * 3 / 5)}, {"trailing frame", trailing}};
    for (const auto& [how, bytes] : variants) {
      SCOPED_TRACE(path.string() + ", " + how);
      int w = 0, h = 0;
      try {
        const Picture full = Decode(bytes);
        w = full.Width(), h = full.Height();
      } catch (const Error&) {
        w = h = 16;  // the bands of a picture that does not decode: the error must be the same
      }
      if (w > 0 && h > 0) ExpectPickedRowsOfWholeDecode(bytes, SkipPatterns(w, h, false));
    }
  }
  EXPECT_GT(files, 30);
}

TEST(JpegRegion, OutsideThePictureIsRefused) {
  const std::string file = test::EncodeJpeg(Gradient(20, 10));
  for (const auto& r : std::vector<std::array<int, 4>>{{-1, 0, 2, 2}, {0, 0, 21, 1}, {19, 9, 2, 1}, {0, 5, 1, 6}}) {
    try {
      DecodeJpegRegion(Bytes(file), file.size(), r[0], r[1], r[2], r[3]);
      ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("does not lie inside the JPEG image of 20 x 10 pixels"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vyrn
