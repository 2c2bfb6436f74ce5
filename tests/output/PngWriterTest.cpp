/*
 * Checks the PNG writer by saving pictures into scratch directories and examining what is on disk
 * afterwards. Pixels are read back through LoadPhotoFile, so writer and loader must agree on size
 * and byte order. The mark is looked for in the raw bytes, by CarriesOwnMark and, where Python has
 * Pillow, by that second reader. The failure cases put a file in place first and then check that
 * it survived.
 */
#include "output/PngWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/Error.h"
#include "photos/PictureLoading.h"
#include "tests/output/Subprocess.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

TEST(PngWriter, KeepsEveryByteInTheFilesOwnOrder) {
  // Odd sizes and random bytes: a swapped channel, a lost row or a row stride off by one shows.
  std::mt19937 random(3);
  // Rows of 3, 21 and 903 bytes: none is a multiple of four, so padding left in or out by mistake
  // would shift the later rows.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{301, 17}}) {
    Picture picture(w, h);
    for (std::size_t i = 0; i < picture.ByteCount(); ++i) picture.Data()[i] = static_cast<std::uint8_t>(random());
    const fs::path path = test::ScratchDir("png-writer") / "out.png";
    SavePngFile(picture, path.string());
    Picture read;
    LoadPhotoFile(path.string(), read);
    EXPECT_EQ(read, picture) << w << " x " << h;
    // The directory must hold the picture alone, with no temporary file left beside it.
    EXPECT_EQ(test::FilesUnder(path.parent_path()), std::vector<fs::path>{path});
  }
}

// The mark is a tEXt chunk "Software" / "vyrn" that other readers see, and only this writer's
// files carry it.
TEST(PngWriter, FilesCarryTheToolsMark) {
  const fs::path dir = test::ScratchDir("png-writer-mark");
  SavePngFile(Picture(3, 2), (dir / "ours.png").string());
  const std::string ours = test::ReadFileBytes(dir / "ours.png");
  EXPECT_NE(ours.find(std::string("tEXtSoftware\0vyrn", 17)), std::string::npos);
  // Cutting at 30 bytes ends inside the checksum of the first chunk, before a text chunk can
  // begin.
  const struct {
    const char* name;
    std::string bytes;
    bool marked;
  } cases[] = {
      {"ours.png", ours, true},
      {"other.png", test::EncodePng(Picture(3, 2)), false},
      // The words elsewhere than in a text chunk before the pixels do not count.
      {"words.png", test::EncodePng(Picture(3, 2)) + std::string("tEXtSoftware\0vyrn", 17), false},
      {"ours-truncated.png", ours.substr(0, 30), false},
      {"text.png", "Software: vyrn", false},
      {"empty.png", "", false},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(dir / c.name, c.bytes);
    EXPECT_EQ(CarriesOwnMark((dir / c.name).string()), c.marked) << c.name;
  }
  // A file that cannot be opened counts as unmarked; it does not throw.
  EXPECT_FALSE(CarriesOwnMark((dir / "missing.png").string()));
  const std::string python = test::PythonWithPillow();
  // A plain return, not a skip: the checks above have already run and still count.
  if (python.empty()) return;
  const auto r = test::RunProgram({python, "-c", "import sys; from PIL import Image; print(Image.open(sys.argv[1]).info.get('Software'))",
                                   (dir / "ours.png").string()});
  EXPECT_EQ(r.out, "vyrn\n") << r.err;
}

TEST(PngWriter, FailuresLeaveTheEarlierFile) {
  const fs::path dir = test::ScratchDir("png-writer-fail");
  test::WriteFileBytes(dir / "out.png", "earlier");
  try {
    SavePngFile(Picture(), (dir / "out.png").string());
    FAIL() << "a picture without pixels was saved";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), ("Cannot save \"" + (dir / "out.png").string() + "\" as PNG. The picture has no pixels.").c_str());
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "out.png"), "earlier");
  EXPECT_EQ(test::FilesUnder(dir), std::vector<fs::path>{dir / "out.png"});
  EXPECT_THROW(SavePngFile(Picture(2, 2), (dir / "missing" / "out.png").string()), Error);
}

}  // namespace
}  // namespace vyrn
