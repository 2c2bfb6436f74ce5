// Every third-party sample file, good, odd or broken, through both loaders and through the batch
// tool. Each run happens in a child with a time bound: the outcome must be a picture or a clean
// vyrn::Error (tool: a valid BMP, or exit 1 with a message and nothing left behind), never a
// crash, a hang or another kind of exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/Error.h"
#include "photos/PictureLoading.h"
#include "tests/robustness/Child.h"
#include "tests/robustness/Fixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSecondsPerFile = 30;

std::string FolderName(const char* folder) {
  std::string name = folder;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// One load, judged inside the child: a picture whose bytes match its size, or a vyrn::Error with
// a message that left the target as it was. Returns "ok WxH", "error <message>" or "PROBLEM ...".
std::string JudgePhotoLoad(const std::string& path) {
  Picture target = test::Marker();
  try {
    LoadPhotoFile(path, target);
  } catch (const Error& e) {
    if (std::string(e.what()).empty()) return "PROBLEM empty message";
    if (!(target == test::Marker())) return "PROBLEM the target changed although the load failed";
    return std::string("error ") + e.what();
  }
  if (target.ByteCount() != static_cast<std::size_t>(target.Width()) * target.Height() * 3)
    return "PROBLEM picture bytes do not match its size";
  return "ok " + std::to_string(target.Width()) + "x" + std::to_string(target.Height());
}

std::string JudgeViewLoad(const std::string& path) {
  try {
    const Picture p = LoadViewPictureFile(path);
    if (p.ByteCount() != static_cast<std::size_t>(p.Width()) * p.Height() * 3)
      return "PROBLEM picture bytes do not match its size";
    return "ok " + std::to_string(p.Width()) + "x" + std::to_string(p.Height());
  } catch (const Error& e) {
    if (std::string(e.what()).empty()) return "PROBLEM empty message";
    return std::string("error ") + e.what();
  }
}

class SharedDataSweep : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const fs::path data = test::SharedData();
    if (data.empty()) GTEST_SKIP() << "shared test data not available (VYRN_SHARED_DATA)";
    folder_ = data / GetParam();
    if (!fs::is_directory(folder_)) GTEST_SKIP() << folder_ << " is not there";
  }
  fs::path folder_;
};

TEST_P(SharedDataSweep, LoadersGiveAPictureOrAMessage) {
  for (const fs::path& file : test::FilesUnder(folder_)) {
    const std::string path = file.string();
    const test::ChildOutcome run = test::RunForked(
        [&] { return JudgePhotoLoad(path) + "\n" + JudgeViewLoad(path); }, kSecondsPerFile);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << path << ": " << run.Describe() << " " << run.out;
    EXPECT_EQ(run.out.find("PROBLEM"), std::string::npos) << path << ":\n" << run.out;
  }
}

// The tool reads photos as LoadPhotoFile does, so a file that this loader refuses must fail the
// tool with exactly the loader's message, after the file's name.
TEST_P(SharedDataSweep, BatchToolWritesABmpOrFailsCleanly) {
  const fs::path scratch = test::ScratchDir("sweep-" + FolderName(GetParam()));
  int merged = 0;
  for (const fs::path& file : test::FilesUnder(folder_)) {
    const std::string path = file.string();
    const fs::path dir = scratch / std::to_string(merged++);
    fs::create_directories(dir);
    const fs::path out = dir / "OUT.bmp";
    const test::ChildOutcome run =
        test::RunTool({VYRN_TOOL, "merge", "--quiet", "--size", "64x40", "-o", out.string(), path}, kSecondsPerFile);
    ASSERT_TRUE(run.exited && (run.exitCode == 0 || run.exitCode == 1))
        << path << ": " << run.Describe() << "\n" << run.err;

    std::string loaderMessage;
    try {
      Picture photo;
      LoadPhotoFile(path, photo);
    } catch (const Error& e) {
      // The tool adds what the library said to the loader's own words.
      loaderMessage = e.what() + (e.Detail().empty() ? "" : " (" + e.Detail() + ")");
    }
    if (run.exitCode == 0) {
      EXPECT_TRUE(loaderMessage.empty()) << path << ": the tool merged a photo the loader refuses";
      EXPECT_EQ(test::FilesIn(dir), std::set<std::string>{"OUT.bmp"}) << path;
      test::ExpectBmp24(out, 64, 40);
    } else {
      EXPECT_TRUE(test::FilesIn(dir).empty()) << path << ": files left behind after a failure";
      EXPECT_EQ(run.err.rfind("vyrn: ", 0), 0u) << path << ": " << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << path << ": " << run.err;
      if (!loaderMessage.empty()) {
        EXPECT_EQ(run.err, "vyrn: " + path + ": " + loaderMessage + "\n") << path;
      }
    }
  }
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Folders, SharedDataSweep,
                         ::testing::Values("bmpsuite/g", "bmpsuite/q", "bmpsuite/b", "bmpsuite/x",
                                           "bmp-pillow-extra", "jpeg-libjpeg-turbo", "jpeg-pillow",
                                           "gif-peterdn-test-suite", "multiview-tsukuba-5views", "png-libpng-suite",
                                           "stereo-pair-middlebury2014-skimage"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return FolderName(info.param); });

}  // namespace
}  // namespace vyrn
