// Every sample file, and every file of the regression corpus, through every reader: a picture or
// a vyrn::Error, never a crash or another exception.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

// Runs the load and reports "ok W x H" or "error: <message>"; any other exception fails.
template <typename Load>
std::string Outcome(Load&& load) {
  try {
    const Picture p = load();
    return "ok " + std::to_string(p.Width()) + " x " + std::to_string(p.Height());
  } catch (const Error& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
    return std::string("error: ") + e.what();
  }
}

TEST(SampleFiles, EveryFileLoadsOrFailsCleanly) {
  const auto data = test::SharedData();
  if (data.empty()) GTEST_SKIP() << "no shared data";
  int files = 0;
  for (const char* folder : {"bmpsuite", "bmp-pillow-extra", "jpeg-libjpeg-turbo", "jpeg-pillow",
                             "gif-peterdn-test-suite/gifs"}) {
    for (const auto& path : test::FilesUnder(data / folder)) {
      const std::string ext = path.extension().string();
      if (ext != ".bmp" && ext != ".jpg" && ext != ".gif") continue;
      SCOPED_TRACE(path.string());
      Outcome([&] {
        Picture p;
        LoadPhotoFile(path.string(), p);
        return p;
      });
      Outcome([&] { return LoadViewPictureFile(path.string()); });
      ++files;
    }
  }
  EXPECT_GT(files, 150);
}

// What the reader says about particular suite files: the good ones load, the rest are refused for
// the stated reason.
TEST(SampleFiles, ChosenOutcomes) {
  const auto data = test::SharedData();
  if (data.empty()) GTEST_SKIP() << "no shared data";
  const auto view = [&](const char* file) { return Outcome([&] { return LoadViewPictureFile((data / file).string()); }); };
  for (const auto& path : test::FilesUnder(data / "bmpsuite" / "g")) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(view(fs::relative(path, data).c_str()).rfind("ok ", 0), 0u);
  }
  const std::pair<const char*, const char*> cases[] = {
      {"bmpsuite/b/reallybig.bmp", "error: Bitmap image size 3000000 x 2000000 pixels is too large (at most 1024 MB of pixels)"},
      {"bmpsuite/b/badbitcount.bmp", "error: Bitmap image is not valid"},
      {"bmpsuite/b/badplanes.bmp", "error: Bitmap image is not valid"},
      {"bmpsuite/b/shortfile.bmp", "error: Bitmap image is truncated"},
      {"bmpsuite/b/rletopdown.bmp", "error: Bitmap image is not valid"},
      {"bmpsuite/x/ba-bm.bmp", "error: Bitmap image is not valid"},
      {"bmpsuite/q/rgb24jpeg.bmp", "error: Bitmap images holding JPEG data are not supported"},
      {"bmpsuite/q/rgb24png.bmp", "error: Bitmap images holding PNG data are not supported"},
      {"bmpsuite/q/pal1huff.bmp", "error: Bitmap images with Huffman compression are not supported"},
      {"bmpsuite/q/pal8rlecut.bmp", "ok 127 x 64"},
      {"bmpsuite/q/pal8os2v2-16.bmp", "ok 127 x 64"},
      {"bmpsuite/q/rgba32-1010102.bmp", "ok 127 x 64"},
      {"bmp-pillow-extra/hopper_rle8_row_overflow.bmp", "ok 128 x 128"},
      {"jpeg-libjpeg-turbo/testimgari.jpg", "ok 227 x 149"},
      {"jpeg-pillow/junk_jpeg_header.jpg", "ok 1024 x 768"},
  };
  for (const auto& [file, want] : cases) EXPECT_EQ(view(file), want) << file;
}

// Qt's own PNG reader, composited over black as the photo loader does; empty when Qt refuses.
Picture QtOverBlack(const fs::path& path) {
  QImage image(QString::fromStdString(path.string()));
  if (image.isNull()) return {};
  image = image.convertToFormat(QImage::Format_ARGB32);
  Picture p(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const unsigned a = static_cast<unsigned>(qAlpha(line[x]));
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>((qBlue(line[x]) * a + 127) / 255);
      px[1] = static_cast<std::uint8_t>((qGreen(line[x]) * a + 127) / 255);
      px[2] = static_cast<std::uint8_t>((qRed(line[x]) * a + 127) / 255);
    }
  }
  return p;
}

// Files where Qt's reader is not the reference. Past a short palette, libpng's palette is black
// and Qt's white: only there may ours be black where Qt has a colour. 16-bit RGB files with a
// tRNS colour Qt reads wrongly (near-white pixels come out white), so they are not compared; the
// spelled-out 16-bit tRNS samples of the decoder's tests cover them.
constexpr const char* kBlackPastShortPalettes = "badpal/";
constexpr const char* kQtMisreads[] = {"ftbbn2c16.png", "ftbgn2c16.png"};

// Every file of libpng's suite decodes like Qt's reader of the same file (within one step, which
// Qt's 8-bit compositing of 16-bit samples can lose), or ends with a message naming the kind;
// interlaced files equal their plain twins exactly.
TEST(SampleFiles, PngSuiteDecodesLikeQtsReader) {
  const auto data = test::SharedData();
  if (data.empty()) GTEST_SKIP() << "no shared data";
  int decoded = 0;
  for (const auto& path : test::FilesUnder(data / "png-libpng-suite")) {
    if (path.extension() != ".png") continue;
    SCOPED_TRACE(path.string());
    Picture ours;
    try {
      LoadPhotoFile(path.string(), ours);
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("PNG ", 0), 0u) << e.what();
      continue;
    }
    ++decoded;
    const Picture qt = QtOverBlack(path);
    if (qt.Empty()) continue;  // Qt refuses what libpng reads: nothing to compare with
    if (std::any_of(std::begin(kQtMisreads), std::end(kQtMisreads),
                    [&](const char* name) { return path.string().find(name) != std::string::npos; }))
      continue;
    const bool differs = path.string().find(kBlackPastShortPalettes) != std::string::npos;
    ASSERT_EQ(ours.Width(), qt.Width());
    ASSERT_EQ(ours.Height(), qt.Height());
    int blackInstead = 0, worse = 0;
    for (std::int32_t y = 0; y < ours.Height(); ++y)
      for (std::int32_t x = 0; x < ours.Width(); ++x) {
        const std::uint8_t* a = ours.Row(y) + 3 * x;
        const std::uint8_t* b = qt.Row(y) + 3 * x;
        if (std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 && std::abs(a[2] - b[2]) <= 1) continue;
        ++((differs && a[0] == 0 && a[1] == 0 && a[2] == 0) ? blackInstead : worse);
      }
    EXPECT_EQ(worse, 0);
    EXPECT_EQ(blackInstead > 0, differs) << blackInstead << " pixels black where Qt has a colour";
    const std::string name = path.filename().string();
    if (name[0] == 'i' && fs::exists(path.parent_path() / name.substr(1))) {
      Picture plain;
      LoadPhotoFile((path.parent_path() / name.substr(1)).string(), plain);
      EXPECT_EQ(ours, plain) << "interlaced twin differs";
    }
  }
  EXPECT_GT(decoded, 150);
}

// Real multi-view photos: the PNG views carry exactly the pixels of the PPM originals.
TEST(SampleFiles, TsukubaPngViewsEqualTheirPpms) {
  const auto data = test::SharedData();
  if (data.empty()) GTEST_SKIP() << "no shared data";
  for (int col = 1; col <= 5; ++col) {
    const fs::path stem = data / "multiview-tsukuba-5views" / ("scene1.row3.col" + std::to_string(col));
    Picture view;
    LoadPhotoFile(stem.string() + ".png", view);
    EXPECT_EQ(view, test::ReadPpm(stem.string() + ".ppm")) << stem;
  }
}

// Inputs that once made a reader misbehave, each named for what was wrong with it.
TEST(RegressionCorpus, EveryFileDecodesOrFailsCleanly) {
  const fs::path corpus = VYRN_PHOTOS_CORPUS;
  ASSERT_TRUE(fs::is_directory(corpus));
  for (const auto& path : test::FilesUnder(corpus)) {
    if (path.extension() == ".md") continue;
    SCOPED_TRACE(path.string());
    const std::string bytes = test::ReadFileBytes(path);
    const auto* d = test::Bytes(bytes);
    Outcome([&] { return DecodeBmp(d, bytes.size()); });
    Outcome([&] { return DecodeJpeg(d, bytes.size()); });
    Outcome([&] { return DecodeGif(d, bytes.size()); });
    Outcome([&] { return DecodePng(d, bytes.size()); });
    Outcome([&] { return DecodeHeif(d, bytes.size()); });
    // Where the whole JPEG decodes, the region the JPEG fuzzer picks from the last four bytes
    // must equal the same cut of it.
    Picture full;
    try {
      full = DecodeJpeg(d, bytes.size());
    } catch (const Error&) {
      continue;
    }
    const int w = full.Width(), h = full.Height();
    if (w == 0 || h == 0 || bytes.size() < 4) continue;
    const std::uint8_t* pick = d + bytes.size() - 4;
    const int left = pick[0] % w, top = pick[1] % h;
    const int width = 1 + pick[2] % (w - left), height = 1 + pick[3] % (h - top);
    const Picture region = DecodeJpegRegion(d, bytes.size(), left, top, width, height);
    for (int y = 0; y < height; ++y)
      ASSERT_TRUE(std::equal(region.Row(y), region.Row(y) + 3 * width, full.Row(top + y) + 3 * left)) << "row " << y;
  }
}

}  // namespace
}  // namespace vyrn
