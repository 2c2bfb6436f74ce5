#include "output/PngWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/Error.h"
#include "photos/PictureLoading.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

TEST(PngWriter, KeepsEveryByteInTheFilesOwnOrder) {
  // Odd sizes and random bytes: a swapped channel, a lost row or a row stride off by one shows.
  std::mt19937 random(3);
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{301, 17}}) {
    Picture picture(w, h);
    for (std::size_t i = 0; i < picture.ByteCount(); ++i) picture.Data()[i] = static_cast<std::uint8_t>(random());
    const fs::path path = test::ScratchDir("png-writer") / "out.png";
    SavePngFile(picture, path.string());
    Picture read;
    LoadPhotoFile(path.string(), read);
    EXPECT_EQ(read, picture) << w << " x " << h;
    EXPECT_EQ(test::FilesUnder(path.parent_path()), std::vector<fs::path>{path});
  }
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
