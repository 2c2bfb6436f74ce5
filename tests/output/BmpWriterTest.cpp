/*
 * Checks the BMP encoder byte by byte against expected sizes and offsets, then checks what a save
 * does to the target and the folder around it. Positions makes pictures whose bytes give away
 * their coordinates, so a swapped row, column or channel shows as a mismatch. The save tests
 * compare the file with EncodeBmp's output for the same picture and so lean on the layout test for
 * that output. Failure cases look afterwards for changes to what stood there and for leftover
 * entries.
 */
#include "output/BmpWriter.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/Error.h"
#include "tests/output/Subprocess.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

// Puts four little-endian bytes together. The cast to uint8_t must come before the widening: where
// char is signed, 0xE0 would otherwise become 0xFFFFFFE0 and spill into the higher bytes. For the
// 1280x800 file size, 36 E0 2E 00 gives 0x2EE036 = 3072054.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} | std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24;
}
std::uint32_t U16(const std::string& b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} | std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8;
}

// Every byte tells where it came from: blue = x, green = y, red = x + y (all mod 256).
Picture Positions(std::int32_t w, std::int32_t h) {
  Picture p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(y);
      px[2] = static_cast<std::uint8_t>(x + y);
    }
  return p;
}

// rowSize is 3 * w rounded up to a multiple of 4, and fileSize is 54 + rowSize * h: 5x2 needs 15
// bytes a row, stored as 16, and 54 + 32 = 86 in all.
struct BmpCase {
  std::int32_t w, h;
  std::uint32_t rowSize, fileSize;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BmpCase.
void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class BmpLayout : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpLayout, HeaderFieldsAndBottomUpPaddedRows) {
  const BmpCase c = GetParam();
  const Picture picture = Positions(c.w, c.h);
  const std::string b = EncodeBmp(picture);
  // Fatal on a mismatch, since the offsets and row pointers below read as far as fileSize
  // promises.
  ASSERT_EQ(b.size(), c.fileSize);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(U32(b, 2), c.fileSize);
  EXPECT_EQ(U32(b, 6), 0u);
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), static_cast<std::uint32_t>(c.w));
  // A positive height tells a reader that the rows run from bottom to top.
  EXPECT_EQ(U32(b, 22), static_cast<std::uint32_t>(c.h));
  EXPECT_EQ(U16(b, 26), 1u);
  EXPECT_EQ(U16(b, 28), 24u);
  EXPECT_EQ(U32(b, 30), 0u);
  // The image size counts the padded rows without the 54 header bytes: 4100 * 3 = 12300 for
  // 1366x3.
  EXPECT_EQ(U32(b, 34), c.rowSize * static_cast<std::uint32_t>(c.h));
  for (std::size_t at : {38u, 42u, 46u, 50u}) EXPECT_EQ(U32(b, at), 0u) << "offset " << at;

  // Stored row k is picture row h - 1 - k, followed by zero padding.
  bool rowsMatch = true, paddingZero = true;
  for (std::int32_t k = 0; k < c.h; ++k) {
    const char* stored = b.data() + 54 + static_cast<std::size_t>(k) * c.rowSize;
    rowsMatch = rowsMatch && std::memcmp(stored, picture.Row(c.h - 1 - k), picture.RowBytes()) == 0;
    for (std::size_t i = picture.RowBytes(); i < c.rowSize; ++i) paddingZero = paddingZero && stored[i] == 0;
  }
  EXPECT_TRUE(rowsMatch);
  EXPECT_TRUE(paddingZero);
}

// Widths 1 to 5 need 1, 2, 3, 0 and 1 padding bytes, which covers each remainder of 3 * w modulo
// 4.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpLayout,
                         ::testing::Values(BmpCase{1280, 800, 3840, 3072054},  // the usual screen
                                           BmpCase{1366, 3, 4100, 54 + 3 * 4100},  // 2 padding bytes
                                           BmpCase{1, 1, 4, 58}, BmpCase{2, 3, 8, 78},
                                           BmpCase{3, 2, 12, 78}, BmpCase{4, 1, 12, 66},
                                           BmpCase{5, 2, 16, 86}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

TEST(BmpWriter, PictureWithoutPixelsGivesAnEmptyFile) {
  const fs::path dir = test::ScratchDir("bmp-empty");
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{7, 0}, std::pair{0, 7}}) {
    const Picture empty(w, h);
    EXPECT_EQ(EncodeBmp(empty), "") << w << " x " << h;
    const fs::path target = dir / "empty.bmp";
    // Written anew for each size because the save before has emptied the file. A length of 0 then
    // proves that the save took place and did not skip the picture.
    test::WriteFileBytes(target, "earlier content");
    SaveBmpFile(empty, target.string());
    EXPECT_EQ(fs::file_size(target), 0u) << w << " x " << h;
  }
}

TEST(BmpWriter, SaveReplacesAnEarlierFileAndLeavesNothingElse) {
  const fs::path dir = test::ScratchDir("bmp-save");
  const fs::path target = dir / "bmp3D.bmp";
  // Far longer than the new file of 54 + 7 * 40 = 334 bytes, so a tail left uncut would show in
  // the comparison.
  test::WriteFileBytes(target, std::string(100000, 'x'));
  const Picture picture = Positions(13, 7);
  SaveBmpFile(picture, target.string());
  EXPECT_EQ(test::ReadFileBytes(target), EncodeBmp(picture));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Saving through a link writes the file it names and keeps the link, as writing in place would.
TEST(BmpWriter, LinkKeepsPointingAtTheSavedFile) {
  const fs::path dir = test::ScratchDir("bmp-link");
  fs::create_directory(dir / "pictures");
  test::WriteFileBytes(dir / "pictures" / "real.bmp", "earlier");
  // The link's text is relative, so it resolves from the link's own folder and not from the
  // working directory.
  fs::create_symlink("pictures/real.bmp", dir / "link.bmp");
  const Picture picture = Positions(5, 3);
  SaveBmpFile(picture, (dir / "link.bmp").string());
  EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(test::ReadFileBytes(dir / "pictures" / "real.bmp"), EncodeBmp(picture));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "pictures"), fs::directory_iterator()), 1);
}

// A write-protected file is not replaced behind the user's back. Root may write anything, as with
// a write in place, so the case only exists for other users.
TEST(BmpWriter, WriteProtectedFileStaysUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a write-protected file";
  const fs::path dir = test::ScratchDir("bmp-readonly");
  const fs::path target = dir / "kept.bmp";
  test::WriteFileBytes(target, "earlier");
  // Renaming over a file needs write permission on its folder only, and the folder stays writable
  // here, so the refusal has to come from the mode of the file itself.
  fs::permissions(target, fs::perms::owner_read);
  try {
    SaveBmpFile(Positions(4, 4), target.string());
    ADD_FAILURE() << "a write-protected file was replaced";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + target.string() + "\". Permission denied");
  }
  EXPECT_EQ(test::ReadFileBytes(target), "earlier");
}

TEST(BmpWriter, PillowReadsTheFile) {
  const std::string python = test::PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow";
  const fs::path target = test::ScratchDir("bmp-pillow") / "wide.bmp";
  // At 1366 pixels the rows carry two padding bytes and x runs past 255, and green differs from
  // row to row, so skewed or upside-down rows change the pixels printed.
  SaveBmpFile(Positions(1366, 3), target.string());
  // Pillow reports (R, G, B); the fixture has B = x, G = y, R = x + y.
  const auto r = test::RunProgram(
      {python, "-c",
       "import sys; from PIL import Image\n"
       "im = Image.open(sys.argv[1]); im.load()\n"
       "print(im.format, im.mode, im.size[0], im.size[1], *[im.getpixel(p) for p in [(0, 0), (1365, 2), (300, 1)]])",
       target.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 1365 = 0x555 and 300 = 0x12C keep their low bytes 0x55 = 85 and 0x2C = 44.
  EXPECT_EQ(r.out, "BMP RGB 1366 3 (0, 0, 0) (87, 2, 85) (45, 1, 44)\n");
}

// Saves a 3 MB picture over a short file and expects the exact error, the old bytes and no second
// entry in the folder. If the parent folder is missing there is nothing to write beforehand or to
// list, so only the message is checked.
void ExpectEarlierFileSurvives(const fs::path& target, const std::string& expectedMessage) {
  const std::string earlier = "earlier picture";
  if (fs::exists(target.parent_path())) test::WriteFileBytes(target, earlier);
  try {
    SaveBmpFile(Positions(1280, 800), target.string());
    ADD_FAILURE() << "saving to " << target << " succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), expectedMessage);
  }
  if (!fs::exists(target.parent_path())) return;
  EXPECT_EQ(test::ReadFileBytes(target), earlier);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1)
      << "a temporary file was left behind";
}

TEST(BmpWriter, MissingFolderIsReportedWithTheSystemMessage) {
  const fs::path target = test::ScratchDir("bmp-nofolder") / "no" / "such" / "x.bmp";
  ExpectEarlierFileSurvives(target, "Cannot create file \"" + target.string() + "\". No such file or directory");
}

TEST(BmpWriter, TargetThatIsAFolderStaysAFolder) {
  const fs::path dir = test::ScratchDir("bmp-isdir");
  fs::create_directory(dir / "taken.bmp");
  EXPECT_THROW(SaveBmpFile(Positions(4, 4), (dir / "taken.bmp").string()), Error);
  EXPECT_TRUE(fs::is_directory(dir / "taken.bmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(BmpWriter, FullDiskKeepsTheEarlierFile) {
  const fs::path mnt = test::ScratchDir("bmp-full");
  // 64 KiB of room; the picture needs 3 MB.
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  // Unmounts on leaving the test, after the helper has read the mounted folder. The reference is
  // valid because mnt is declared earlier and so outlives this object. A skip returns before the
  // object exists, so a failed mount is not unmounted.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mnt};
  // Unlike a failure to create the file, this message is the system's text alone, without the file
  // name.
  ExpectEarlierFileSurvives(mnt / "result.bmp", "No space left on device");
}

}  // namespace
}  // namespace vyrn
