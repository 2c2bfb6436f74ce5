// vyrn reads a JPEG stream under any name and a GIF file by their content: its merge of them
// equals its merge of the same pictures under the usual names.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/BmpWriter.h"
#include "photos/Decoders.h"
#include "tests/output/Subprocess.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

// The merged BMP's bytes, or the failure on stderr.
std::string Merged(const fs::path& dir, const std::vector<std::string>& photos) {
  // The photo names and out.bmp are relative, so they resolve in dir, where the tool runs. The
  // fixed size lets merges be compared byte for byte.
  std::vector<std::string> args{VYRN_TOOL, "merge", "--quiet", "--size", "96x60", "-o", "out.bmp"};
  args.insert(args.end(), photos.begin(), photos.end());
  const test::RunResult r = test::RunProgram(args, dir);
  // This text cannot begin with "BM", so callers can tell a failure from a picture by the first
  // two characters.
  if (r.exitCode != 0) return "failed: " + r.err;
  return test::ReadFileBytes(dir / "out.bmp");
}

TEST(PhotoKindsTool, JpegUnderAnyNameAndGifMergeByTheirContent) {
  const fs::path dir = test::ScratchDir("cli-kinds");
  std::vector<std::string> jpegs, gifs;
  for (int k = 0; k < 3; ++k) {
    Picture view(80, 50);
    // A row is 80 pixels of 3 bytes, hence 240; the sum wraps at 256, and 40 * k makes the three
    // views differ.
    for (std::int32_t y = 0; y < 50; ++y)
      for (std::int32_t x = 0; x < 240; ++x) view.Row(y)[x] = static_cast<std::uint8_t>(x * 3 + y * 5 + 40 * k);
    jpegs.push_back(test::EncodeJpeg(view));
    std::vector<std::uint8_t> indices(80 * 50);
    // Runs of 5, 6 or 7 equal pixels keep the indices in 0..3: with k = 1, pixel 23 gives 23 / 6 =
    // 3.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>((i / (5 + k)) % 4);
    gifs.push_back(test::Gif({.screenWidth = 80, .screenHeight = 50, .width = 80, .height = 50, .indices = indices}));
  }
  const auto written = [&](const std::vector<std::string>& files, const std::string& stem, const std::string& ext) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < files.size(); ++k) {
      names.push_back(stem + std::to_string(k) + ext);
      test::WriteFileBytes(dir / names.back(), files[k]);
    }
    return names;
  };
  const std::string jpegMerge = Merged(dir, written(jpegs, "usual", ".jpg"));
  // Stop here on a failure, or two runs failing with the same words would compare as equal below.
  ASSERT_EQ(jpegMerge.substr(0, 2), "BM") << jpegMerge;
  for (const char* ext : {".jfif", ".jpe", ".Jpg", ""}) {
    SCOPED_TRACE(std::string("JPEG named '") + ext + "'");
    EXPECT_EQ(Merged(dir, written(jpegs, "other", ext)), jpegMerge);
  }
  std::vector<std::string> bmps;
  for (const std::string& gif : gifs) {
    // The size is read before the push, so the names start at gif0.bmp.
    bmps.push_back("gif" + std::to_string(bmps.size()) + ".bmp");
    SaveBmpFile(DecodeGif(reinterpret_cast<const std::uint8_t*>(gif.data()), gif.size()), (dir / bmps.back()).string());
  }
  // The reference for the GIFs is their decoded pixels saved as BMPs, so the tool's own GIF
  // reading plays no part in it.
  const std::string gifMerge = Merged(dir, bmps);
  ASSERT_EQ(gifMerge.substr(0, 2), "BM") << gifMerge;
  for (const char* ext : {".gif", ""}) {
    SCOPED_TRACE(std::string("GIF named '") + ext + "'");
    EXPECT_EQ(Merged(dir, written(gifs, "anim", ext)), gifMerge);
  }
}

}  // namespace
}  // namespace vyrn
