// vyrn views and vyrn merge --depth, run as separate processes on the bundled photo with its
// depth map: the files they leave, and what they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "depth/DepthViews.h"
#include "output/BmpWriter.h"
#include "photos/PictureLoading.h"
#include "tests/output/Subprocess.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const fs::path kSource = VYRN_SOURCE_DIR;
const std::string kPhoto = (kSource / "samples" / "depth-photo.jpg").string();
const std::string kDepth = (kSource / "samples" / "depth-map.png").string();

test::RunResult Vyrn(Args args, const fs::path& workDir) {
  args.insert(args.begin(), VYRN_TOOL);
  return test::RunProgram(args, workDir);
}

std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::set<std::string> ViewNames(int count) {
  std::set<std::string> names;
  for (int k = 1; k <= count; ++k) names.insert(std::string("view") + (k < 10 ? "0" : "") + std::to_string(k) + ".png");
  return names;
}

TEST(DepthCommands, ViewsAreWrittenLeftmostFirstAsPng) {
  const fs::path dir = test::ScratchDir("cli-views");
  const auto r = Vyrn({"views", "--quiet", "--depth", kDepth, "--count", "5", "--strength", "6", "--focus", "0.3",
                       "-o", "views", kPhoto},
                      dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(FilesIn(dir / "views"), ViewNames(5));

  Picture photo;
  LoadPhotoFile(kPhoto, photo);
  const DepthMap depth = LoadDepthMapFile(kDepth);
  DepthViewSettings settings;
  settings.Count = 5;
  settings.Strength = 6;
  settings.Focus = 0.3L;
  const DepthViews views(photo, depth, settings, kPhoto, kDepth);
  for (int k = 0; k < 5; ++k) {
    Picture written;
    LoadPhotoFile((dir / "views" / *std::next(ViewNames(5).begin(), k)).string(), written);
    EXPECT_EQ(written, views.View(k)) << "view " << k + 1;
  }
  // The ball is near: the views differ, and the leftmost sees it farther right than the rightmost.
  EXPECT_NE(views.View(0), views.View(4));
}

TEST(DepthCommands, MergeDepthEqualsTheMergeOfTheWrittenViews) {
  const fs::path dir = test::ScratchDir("cli-merge-depth");
  const Args depthArgs = {"--depth", kDepth, "--count", "6", "--strength", "5"};
  Args views = {"views", "--quiet", "-o", "views"};
  views.insert(views.end(), depthArgs.begin(), depthArgs.end());
  views.push_back(kPhoto);
  ASSERT_EQ(Vyrn(views, dir).exitCode, 0);

  Args merge = {"merge", "--quiet", "--size", "1920x1080", "--angle", "4.5", "-o", "of-views.bmp"};
  for (const std::string& name : ViewNames(6)) merge.push_back((dir / "views" / name).string());
  const auto fromFiles = Vyrn(merge, dir);
  ASSERT_EQ(fromFiles.exitCode, 0) << fromFiles.err;

  Args direct = {"merge", "--quiet", "--size", "1920x1080", "--angle", "4.5", "-o", "direct.bmp"};
  direct.insert(direct.end(), depthArgs.begin(), depthArgs.end());
  direct.push_back(kPhoto);
  const auto r = Vyrn(direct, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(dir / "direct.bmp"), test::ReadFileBytes(dir / "of-views.bmp"));
}

TEST(DepthCommands, FewerViewsThanBeforeRemoveTheEarlierRunsExtraViews) {
  const fs::path dir = test::ScratchDir("cli-views-again");
  ASSERT_EQ(Vyrn({"views", "--quiet", "--depth", kDepth, "-o", "v", kPhoto}, dir).exitCode, 0);
  ASSERT_EQ(FilesIn(dir / "v"), ViewNames(8));
  test::WriteFileBytes(dir / "v" / "notes.txt", "mine");
  const auto r = Vyrn({"views", "--quiet", "--depth", kDepth, "--count", "3", "-o", "v", kPhoto}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "vyrn: removed view04.png to view08.png of an earlier run from v\n");
  std::set<std::string> expected = ViewNames(3);
  expected.insert("notes.txt");
  EXPECT_EQ(FilesIn(dir / "v"), expected);
}

struct FailureCase {
  const char* name;
  Args args;  // "PHOTO", "DEPTH" and "SMALL" (a depth map of another size) stand for the files
  int exitCode;
  std::string errStart;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DepthFailure : public ::testing::TestWithParam<FailureCase> {};

// A refused run says why and leaves the folder as it was: the earlier views stay, nothing is added.
TEST_P(DepthFailure, LeavesTheEarlierViews) {
  const FailureCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-depth-fail-") + c.name);
  fs::create_directory(dir / "v");
  test::WriteFileBytes(dir / "v" / "view01.png", "earlier");
  fs::create_directory(dir / "v" / "view03.png");  // a folder where a view would go
  SaveBmpFile(Picture(320, 240), (dir / "small.bmp").string());
  Args args;
  for (const std::string& a : c.args)
    args.push_back(a == "PHOTO" ? kPhoto : a == "DEPTH" ? kDepth : a == "SMALL" ? (dir / "small.bmp").string() : a);
  const auto r = Vyrn(args, dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  std::string errStart = c.errStart;
  for (const auto& [name, path] : {std::pair{"SMALL", (dir / "small.bmp").string()}, std::pair{"PHOTO", kPhoto}})
    for (std::size_t at; (at = errStart.find(name)) != std::string::npos;) errStart.replace(at, 5, path);
  EXPECT_EQ(r.err.substr(0, errStart.size()), errStart) << r.err;
  EXPECT_EQ(FilesIn(dir / "v"), (std::set<std::string>{"view01.png", "view03.png"}));
  EXPECT_EQ(test::ReadFileBytes(dir / "v" / "view01.png"), "earlier");
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"v", "small.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DepthFailure,
    ::testing::Values(
        FailureCase{"MissingDepthMap", {"views", "--depth", "none.png", "-o", "v", "PHOTO"}, 1,
                    "vyrn: none.png: Cannot open file \"none.png\". No such file or directory\n"},
        FailureCase{"DepthMapOfAnotherSize", {"views", "--depth", "SMALL", "-o", "v", "PHOTO"}, 1,
                    "vyrn: SMALL: The depth map \"SMALL\" is 320 x 240 pixels, but the photo \"PHOTO\" is 640 x "
                    "480: they must be the same size\n"},
        FailureCase{"NoViews", {"views", "--depth", "DEPTH", "--count", "0", "-o", "v", "PHOTO"}, 2,
                    "vyrn: --count 0: the view count must be 1 to 64\n"},
        FailureCase{"SixtyFiveViews", {"views", "--depth", "DEPTH", "--count", "65", "-o", "v", "PHOTO"}, 2,
                    "vyrn: --count 65: the view count must be 1 to 64\n"},
        // Round(3.5 * 400 * 0.5) = 700 pixels, more than the 640-pixel photo.
        FailureCase{"StrengthPastThePicture", {"views", "--depth", "DEPTH", "--strength", "400", "-o", "v", "PHOTO"}, 1,
                    "vyrn: Strength 400 moves pixels by the photo's width (640) or more, past the picture\n"},
        FailureCase{"FocusAbove1", {"views", "--depth", "DEPTH", "--focus", "2", "-o", "v", "PHOTO"}, 2,
                    "vyrn: --focus 2: must be 0 (black, far) to 1 (white, near)\n"},
        FailureCase{"FolderInAViewsPlace", {"views", "--quiet", "--depth", "DEPTH", "-o", "v", "PHOTO"}, 1,
                    "vyrn: v/view03.png: Cannot create file \"v/view03.png\". Is a directory\n"},
        FailureCase{"OutputIsAFile", {"views", "--quiet", "--depth", "DEPTH", "-o", "small.bmp", "PHOTO"}, 1,
                    "vyrn: small.bmp: Cannot create the folder \"small.bmp\". Not a directory\n"},
        FailureCase{"NoDepthMap", {"views", "-o", "v", "PHOTO"}, 2, "vyrn: missing --depth DEPTH"},
        FailureCase{"CountWithoutDepth", {"merge", "--count", "4", "-o", "out.bmp", "PHOTO"}, 2,
                    "vyrn: --count needs --depth DEPTH"},
        FailureCase{"MergeTwoPhotosWithDepth", {"merge", "--depth", "DEPTH", "-o", "out.bmp", "PHOTO", "PHOTO"}, 2,
                    "vyrn: merge --depth takes one photo, but got 2"},
        FailureCase{"MergeMissingDepthMap", {"merge", "--depth", "none.png", "-o", "out.bmp", "PHOTO"}, 1,
                    "vyrn: none.png: Cannot open file \"none.png\". No such file or directory\n"},
        FailureCase{"ViewsTakeNoMergeOptions", {"views", "--depth", "DEPTH", "--size", "8x8", "-o", "v", "PHOTO"}, 2,
                    "vyrn: unknown option '--size' for views"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrn
