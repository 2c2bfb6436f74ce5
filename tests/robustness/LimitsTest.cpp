// Sizes that would need more memory than any machine has: output sizes, crop sizes and photo
// headers from outside. Each must end at once with a message, checked before anything of that
// size is allocated; never an out-of-memory kill or minutes of paging.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>

#include "common/Error.h"
#include "interlace/Interlace.h"
#include "output/BmpWriter.h"
#include "photos/PictureLoading.h"
#include "tests/robustness/Child.h"
#include "tests/robustness/Fixtures.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// In-process refusals are size checks and take microseconds; a second leaves room for a loaded
// machine and the sanitizers. The tool's bound adds the start of a process.
constexpr std::chrono::duration<double> kBound{1.0};
constexpr std::chrono::duration<double> kToolBound{2.0};

std::string Identifier(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// The files every case here may use, written once into one scratch folder.
class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = test::ScratchDir("limits");
    test::WriteFileBytes(dir_ / "small.bmp", EncodeBmp(test::Noise(64, 48)));
    test::WriteFileBytes(dir_ / "huge.bmp", test::BmpClaiming(100000, 100000));
    test::WriteFileBytes(dir_ / "wide.bmp", test::BmpClaiming(INT_MAX, 1));
    test::WriteFileBytes(dir_ / "tall-top-down.bmp", test::BmpClaiming(1, INT_MIN));
    test::WriteFileBytes(dir_ / "huge.jpg", test::WithJpegFrameSize(test::EncodeJpeg(test::Noise(16, 16)), 65000, 65000));
    test::WriteFileBytes(dir_ / "huge.png", test::PngWithHeader(test::EncodePng(test::Noise(16, 16)), 100000, 100000));
    test::WriteFileBytes(dir_ / "wide.png", test::PngWithHeader(test::EncodePng(test::Noise(16, 16)), 0x7FFFFFFF, 1));
    // A stereo pair whose second picture claims a huge size: its view is refused as the file is.
    test::WriteFileBytes(dir_ / "huge.mpo",
                         test::MakeMpo({test::EncodeJpeg(test::Noise(16, 16)),
                                        test::WithJpegFrameSize(test::EncodeJpeg(test::Noise(16, 16)), 65000, 65000)}));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
};
fs::path Limits::dir_;

struct LoaderCase {
  const char* file;
  bool viewLoader;  // LoadViewPictureFile instead of LoadPhotoFile
};
void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.file << (c.viewLoader ? " (view)" : " (photo)"); }

class HeaderClaims : public Limits, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(HeaderClaims, AreRefusedAtOnceWithAMessage) {
  const LoaderCase c = GetParam();
  const std::string path = (dir_ / c.file).string();
  Picture target = test::Marker();
  const auto start = Clock::now();
  try {
    if (c.viewLoader)
      (void)LoadViewPictureFile(path);
    else
      LoadPhotoFile(path, target);
    ADD_FAILURE() << path << " loaded";
  } catch (const Error& e) {
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_LT(Clock::now() - start, kBound);
  EXPECT_EQ(target, test::Marker());
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderClaims,
                         ::testing::Values(LoaderCase{"huge.bmp", false}, LoaderCase{"huge.bmp", true},
                                           LoaderCase{"wide.bmp", false}, LoaderCase{"tall-top-down.bmp", false},
                                           LoaderCase{"huge.jpg", false}, LoaderCase{"huge.jpg", true},
                                           LoaderCase{"huge.png", false}, LoaderCase{"huge.png", true},
                                           LoaderCase{"wide.png", false}, LoaderCase{"huge.mpo, view 2 of 2", false},
                                           LoaderCase{"huge.mpo, view 2 of 2", true}),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) {
                           return Identifier(std::string(info.param.file) + (info.param.viewLoader ? "_view" : "_photo"));
                         });

struct ToolCase {
  const char* what;
  std::vector<std::string> args;  // before "-o OUT.bmp PHOTO"
  const char* photo;
  int exitCode;  // 2: refused with the arguments, before any file is read; 1: refused by the work
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.what; }

class ToolLimits : public Limits, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolLimits, EndAtOnceWithAMessageAndNoFile) {
  const ToolCase& c = GetParam();
  const fs::path out = dir_ / "OUT.bmp";
  std::vector<std::string> argv{VYRN_TOOL, "merge", "--quiet"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.insert(argv.end(), {"-o", out.string(), (dir_ / c.photo).string()});
  const auto before = test::FilesIn(dir_);

  const test::ChildOutcome run = test::RunTool(argv, 60);
  ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.err;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err.rfind("vyrn: ", 0), 0u) << run.err;
  // "Out of memory" would mean the size was tried rather than checked.
  EXPECT_EQ(run.err.find("Out of memory"), std::string::npos) << run.err;
  EXPECT_LT(run.elapsed, kToolBound);
  EXPECT_EQ(test::FilesIn(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolLimits,
    ::testing::Values(ToolCase{"output 200000 x 200000", {"--size", "200000x200000"}, "small.bmp", 2},
                      ToolCase{"crop 100000 x 100000", {"--crop", "0,0,100000,100000"}, "small.bmp", 2},
                      // An output that one picture may take, but whose view strip may not.
                      ToolCase{"output 16000 x 16000", {"--size", "16000x16000"}, "small.bmp", 1},
                      ToolCase{"BMP claiming 100000 x 100000", {"--size", "64x40"}, "huge.bmp", 1},
                      ToolCase{"JPEG claiming 65000 x 65000", {"--size", "64x40"}, "huge.jpg", 1},
                      ToolCase{"JPEG claiming 65000 x 65000, crop given",
                               {"--size", "64x40", "--crop", "0,0,64,40"}, "huge.jpg", 1}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return Identifier(info.param.what); });

// The engine refuses a merge too large for memory before it loads a single photo.
TEST_F(Limits, EngineRefusesAHugeMergeBeforeLoadingPhotos) {
  InterlaceParams p;
  p.W = 50000;
  p.H = 50000;
  p.P = 8000;
  p.A = 16667;
  p.CropWidth = 64;
  p.CropHeight = 48;
  const std::vector<std::string> photos(16, (dir_ / "small.bmp").string());
  int loads = 0;
  const PhotoLoader counting = [&](const std::string& path, Picture& target) {
    ++loads;
    LoadPhotoFile(path, target);
  };
  Picture work = test::Marker();
  std::vector<Picture> strips;
  const auto start = Clock::now();
  EXPECT_THROW(Interlace(photos, p, work, strips, {}, counting), Error);
  EXPECT_LT(Clock::now() - start, kBound);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(work, test::Marker());
}

// A side of 0 is not a failure: the result is an empty picture of exactly that size.
TEST_F(Limits, ZeroOutputSidesGiveAnEmptyPictureOfThatSize) {
  for (const auto& [w, h] : {std::pair{0, 40}, std::pair{64, 0}, std::pair{0, 0}}) {
    InterlaceParams p;
    p.W = w;
    p.H = h;
    p.P = 8000;
    p.A = 16667;
    p.CropWidth = 64;
    p.CropHeight = 48;
    Picture work = test::Noise(8, 8);
    std::vector<Picture> strips;
    for (const EnginePath path : {EnginePath::Reference, EnginePath::Fast}) {
      Interlace(std::vector<std::string>(3, (dir_ / "small.bmp").string()), p, work, strips, {}, {},
                InterlaceOptions{path, 2});
      EXPECT_EQ(work.Width(), w);
      EXPECT_EQ(work.Height(), h);
      EXPECT_TRUE(work.Empty());
      ReleaseStrips(strips);
    }
  }
}

}  // namespace
}  // namespace vyrn
