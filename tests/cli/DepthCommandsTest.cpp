// vyrn views and vyrn merge --depth, run as separate processes on the bundled photo with its
// depth map and on HEIC photos that store their own: the files they leave, and what they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "depth/DepthViews.h"
#include "output/BmpWriter.h"
#include "photos/PictureLoading.h"
#include "tests/cli/ToolRun.h"
#include "tests/output/Subprocess.h"
#include "tests/support/HeifEncoders.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Each test runs the tool in a scratch folder of its own, then checks the exit status and the
// files, and mostly stderr too. The expected views are computed in the test process by DepthViews
// from the same photo, depth map and settings, so a match covers the tool's option handling, depth
// reading and PNG writing, not the view algorithm itself. The merge checks compare two runs of the
// tool byte for byte instead. Refusals are rows of a table that one parameterized test runs, with
// real paths put in place of the words that stand for files. HEIC inputs are encoded during the
// test, which is skipped where libheif cannot encode.
const fs::path kSource = VYRN_SOURCE_DIR;
// The runs start in scratch folders, so the samples are named from the source folder. kSource has
// to stay above these two, as globals of one file are initialized in the order of their
// definition.
const std::string kPhoto = (kSource / "samples" / "depth-photo.jpg").string();
const std::string kDepth = (kSource / "samples" / "depth-map.png").string();

using test::FilesIn;
using test::Vyrn;

// The zero before single digits makes the set's alphabetical order the order of the views:
// view02.png comes before view10.png, which "view2.png" would not. The tests rely on this when
// they take the k-th name of the set or pass the names to a merge.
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
  // An exact comparison of the folder: a missing view fails here, before the loop tries to load
  // it, and so does a leftover file of another name.
  ASSERT_EQ(FilesIn(dir / "views"), ViewNames(5));

  Picture photo;
  LoadPhotoFile(kPhoto, photo);
  const DepthMap depth = LoadDepthMapFile(kDepth);
  DepthViewSettings settings;
  settings.Count = 5;
  settings.Strength = 6;
  // The L suffix keeps 0.3 at long double precision. A plain 0.3 is a slightly different number,
  // which could round a pixel's shift differently from the tool's.
  settings.Focus = 0.3L;
  const DepthViews views(photo, depth, settings, kPhoto, kDepth);
  for (int k = 0; k < 5; ++k) {
    Picture written;
    // The set of names is a temporary, but it lives until the end of the whole expression, so the
    // iterator is still valid while the path is built.
    LoadPhotoFile((dir / "views" / *std::next(ViewNames(5).begin(), k)).string(), written);
    // Views count from 0 and files from 1: View(0) is view01.png. PNG is lossless, so the pixels
    // must be equal, not just close.
    EXPECT_EQ(written, views.View(k)) << "view " << k + 1;
  }
  // The ball is near: the views differ, and the leftmost sees it farther right than the rightmost.
  EXPECT_NE(views.View(0), views.View(4));
}

// A 16-bit depth map at a quarter of the photo's size each way gives the views of that map scaled
// to the photo's size.
TEST(DepthCommands, QuarterSizeDepthMapIsScaledToThePhoto) {
  const fs::path dir = test::ScratchDir("cli-quarter-depth");
  const DepthMap full = LoadDepthMapFile(kDepth);
  // The sample has to use the full 16-bit range for its values to go unchanged into the 16-bit PNG
  // below.
  ASSERT_EQ(full.Max, 65535u);
  test::PngImage quarter;
  // For the 640 x 480 sample this gives 160 x 120.
  quarter.width = full.Width / 4;
  quarter.height = full.Height / 4;
  // Colour type 0 is greyscale in PNG: one sample for each pixel.
  quarter.colorType = 0;
  quarter.bitDepth = 16;
  // Takes one value out of each 4 x 4 block, at row 1 and column 2 of the block: pixel (3, 2) of
  // the small map comes from column 14, row 9 of the full one. The offsets stay below 4, so the
  // last block is still inside the map.
  for (int y = 0; y < quarter.height; ++y)
    for (int x = 0; x < quarter.width; ++x) quarter.samples.push_back(full.Row(4 * y + 1)[4 * x + 2]);
  test::WriteFileBytes(dir / "quarter.png", test::EncodePng(quarter));
  // Strength and focus are not given here or in the settings below, so the test also needs the
  // tool's defaults to equal those of DepthViewSettings.
  const auto r = Vyrn({"views", "--quiet", "--depth", "quarter.png", "--count", "3", "-o", "views", kPhoto}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  Picture photo;
  LoadPhotoFile(kPhoto, photo);
  // The small map is read back from the file that the tool got, then scaled before any view is
  // made. Scaling finished views instead would give other pixels.
  const DepthMap scaled =
      ScaleDepthMap(LoadDepthMapFile((dir / "quarter.png").string()), photo.Width(), photo.Height());
  DepthViewSettings settings;
  settings.Count = 3;
  const DepthViews views(photo, scaled, settings, kPhoto, "quarter.png");
  for (int k = 0; k < 3; ++k) {
    Picture written;
    LoadPhotoFile((dir / "views" / *std::next(ViewNames(3).begin(), k)).string(), written);
    EXPECT_EQ(written, views.View(k)) << "view " << k + 1;
  }
  // With a flat map all views could be alike and the loop above would prove little; different
  // outer views show that the depth took effect.
  EXPECT_NE(views.View(0), views.View(2));
}

TEST(DepthCommands, MergeDepthEqualsTheMergeOfTheWrittenViews) {
  const fs::path dir = test::ScratchDir("cli-merge-depth");
  // Both ways to the merged picture share these options, since another count or strength would
  // give other views and make the comparison pointless.
  const Args depthArgs = {"--depth", kDepth, "--count", "6", "--strength", "5"};
  Args views = {"views", "--quiet", "-o", "views"};
  views.insert(views.end(), depthArgs.begin(), depthArgs.end());
  views.push_back(kPhoto);
  ASSERT_EQ(Vyrn(views, dir).exitCode, 0);

  Args merge = {"merge", "--quiet", "--size", "1920x1080", "--angle", "4.5", "-o", "of-views.bmp"};
  // The set hands the views over in the order view01 to view06, leftmost first, the order in which
  // they were written.
  for (const std::string& name : ViewNames(6)) merge.push_back((dir / "views" / name).string());
  const auto fromFiles = Vyrn(merge, dir);
  ASSERT_EQ(fromFiles.exitCode, 0) << fromFiles.err;

  // Size and angle must repeat those of the merge from files; only the source of the views may
  // differ.
  Args direct = {"merge", "--quiet", "--size", "1920x1080", "--angle", "4.5", "-o", "direct.bmp"};
  direct.insert(direct.end(), depthArgs.begin(), depthArgs.end());
  direct.push_back(kPhoto);
  const auto r = Vyrn(direct, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Comparing whole files covers the header as well as the pixels. The detour through PNG files
  // loses nothing, so no tolerance is needed.
  EXPECT_EQ(test::ReadFileBytes(dir / "direct.bmp"), test::ReadFileBytes(dir / "of-views.bmp"));
}

TEST(DepthCommands, FewerViewsThanBeforeRemoveTheEarlierRunsExtraViews) {
  const fs::path dir = test::ScratchDir("cli-views-again");
  ASSERT_EQ(Vyrn({"views", "--quiet", "--depth", kDepth, "-o", "v", kPhoto}, dir).exitCode, 0);
  // Without --count the tool writes 8 views. The message expected below, view04 to view08, depends
  // on that number.
  ASSERT_EQ(FilesIn(dir / "v"), ViewNames(8));
  // A file whose name is not that of a view must survive the clearing.
  test::WriteFileBytes(dir / "v" / "notes.txt", "mine");
  const auto r = Vyrn({"views", "--quiet", "--depth", kDepth, "--count", "3", "-o", "v", kPhoto}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The removal is reported even with --quiet, and neighbouring numbers are joined into one range.
  EXPECT_EQ(r.err, "vyrn: removed view04.png to view08.png of an earlier run from v\n");
  std::set<std::string> expected = ViewNames(3);
  expected.insert("notes.txt");
  EXPECT_EQ(FilesIn(dir / "v"), expected);
}

// Of the files beyond the new count, only views that this tool wrote go; files of the user's
// under such names stay, whatever they hold.
TEST(DepthCommands, FewerViewsKeepTheUsersOwnFiles) {
  const fs::path dir = test::ScratchDir("cli-views-users");
  // Leaves view05 to view08 as true leftovers for the second run, which writes only four.
  ASSERT_EQ(Vyrn({"views", "--quiet", "--depth", kDepth, "--count", "8", "-o", "v", kPhoto}, dir).exitCode, 0);
  // The names go on right after the 8 views, so all of them lie beyond the new count and only
  // their content can decide what happens to them.
  const struct {
    const char* name;
    std::string bytes;
    bool kept;
  } users[] = {
      {"view09.png", test::EncodePng(Picture(4, 4)), true},  // a PNG of another program
      {"view10.png", "my notes", true},
      {"view11.png", test::ReadFileBytes(dir / "v" / "view01.png"), false},  // a view of this tool's
  };
  // Written after the first run, so only the second run can remove or change them.
  for (const auto& u : users) test::WriteFileBytes(dir / "v" / u.name, u.bytes);
  // A folder under a view's name is no file of the tool's either and has to stay.
  fs::create_directory(dir / "v" / "view12.png");
  const auto r = Vyrn({"views", "--quiet", "--depth", kDepth, "--count", "4", "-o", "v", kPhoto}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Ranges join only neighbours with the same fate: 05 to 08 go, 09 and 10 stay, 11 goes alone,
  // and 12 is listed apart from 10 because 11 lies between them.
  EXPECT_EQ(r.err,
            "vyrn: removed view05.png to view08.png, view11.png of an earlier run from v\n"
            "vyrn: kept view09.png to view10.png, view12.png in v: not written by vyrn\n");
  std::set<std::string> expected = ViewNames(4);
  for (const auto& u : users)
    if (u.kept) expected.insert(u.name);
  expected.insert("view12.png");
  EXPECT_EQ(FilesIn(dir / "v"), expected);
  // A name in the listing does not show that the file was left alone, so the bytes of the kept
  // ones are compared too.
  for (const auto& u : users) {
    if (u.kept) {
      EXPECT_EQ(test::ReadFileBytes(dir / "v" / u.name), u.bytes) << u.name;
    }
  }
}

// A 96 x 64 scene, losslessly coded with its depth image: a textured far plane (depth 0) and a
// textured near rectangle (depth 255) at columns 30 to 59, rows 16 to 47.
std::string HeicSceneWithDepth() {
  Picture photo(96, 64);
  test::HeifDepthImage depth;
  depth.width = 96;
  depth.height = 64;
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 96; ++x) {
      // The upper bounds are exclusive: 60 - 30 = 30 columns and 48 - 16 = 32 rows.
      const bool near = x >= 30 && x < 60 && y >= 16 && y < 48;
      std::uint8_t* p = photo.Row(y) + 3 * x;
      // The far plane's red changes with the column (90 at x = 10, 99 at x = 11) and the near
      // green along the diagonals, so a sideways shift changes pixels within each surface, not
      // just at the edge. At (30, 16) green is 220 - 46 % 7 * 10 = 180.
      p[0] = static_cast<std::uint8_t>(near ? 40 : (x * 9) % 200);
      p[1] = static_cast<std::uint8_t>(near ? 220 - (x + y) % 7 * 10 : 90);
      p[2] = static_cast<std::uint8_t>(near ? 30 : (y * 13) % 180);
      // Appended row by row from the top, in step with the photo's pixels.
      depth.values.push_back(near ? 255 : 0);
    }
  // An empty result means that libheif could not encode; the caller then skips the test.
  return test::EncodeHeifWithDepth(photo, depth);
}

TEST(DepthCommands, AHeicPhotoGivesViewsFromItsOwnDepthImage) {
  const std::string heic = HeicSceneWithDepth();
  if (heic.empty()) GTEST_SKIP() << "this libheif has no encoder";
  const fs::path dir = test::ScratchDir("cli-own-depth");
  test::WriteFileBytes(dir / "scene.heic", heic);
  // Focus 0 is the depth of the far plane, so that plane keeps its place in every view and only
  // the rectangle moves.
  const Args settings = {"--count", "4", "--strength", "4", "--focus", "0"};
  const auto run = [&](Args args) {
    // The settings go in after the first two arguments, so every call must begin with the command
    // and --quiet: "views --quiet" becomes "views --quiet --count 4 ...".
    args.insert(args.begin() + 2, settings.begin(), settings.end());
    const auto r = Vyrn(args, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  };
  run({"views", "--quiet", "-o", "v", "scene.heic"});  // no --depth: the photo's own
  run({"views", "--quiet", "--own-depth", "-o", "w", "scene.heic"});
  ASSERT_EQ(FilesIn(dir / "v"), ViewNames(4));

  // The views of the photo as the tool reads it with the depth values that were stored.
  Picture photo;
  // The photo is decoded from the file rather than built again, so whatever the colour conversion
  // of HEIC does to the pixels is the same on both sides.
  LoadPhotoFile((dir / "scene.heic").string(), photo);
  // The depth is built by hand, not read from the file, so that an error in reading the stored
  // depth image shows up as a difference.
  DepthMap depth;
  depth.Width = 96;
  depth.Height = 64;
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 96; ++x) depth.Values.push_back(x >= 30 && x < 60 && y >= 16 && y < 48 ? 255 : 0);
  DepthViewSettings s;
  s.Count = 4;
  s.Strength = 4;
  s.Focus = 0;
  const DepthViews views(photo, depth, s, "scene.heic", "scene.heic");
  for (int k = 0; k < 4; ++k) {
    const std::string name = *std::next(ViewNames(4).begin(), k);
    Picture written;
    LoadPhotoFile((dir / "v" / name).string(), written);
    EXPECT_EQ(written, views.View(k)) << name;
    // Naming the photo's own depth must give exactly what leaving the option out gives.
    EXPECT_EQ(test::ReadFileBytes(dir / "w" / name), test::ReadFileBytes(dir / "v" / name)) << name;
  }
  // The rectangle is near: it moves by 6 pixels between the outer views, the far plane stays.
  EXPECT_NE(views.View(0), views.View(3));

  run({"merge", "--quiet", "--own-depth", "--size", "96x64", "-o", "direct.bmp", "scene.heic"});
  // This merge does not go through run, which would add --count: merge refuses that without a
  // depth map, as the CountWithoutDepth row shows.
  Args merge = {"merge", "--quiet", "--size", "96x64", "-o", "of-views.bmp"};
  for (const std::string& name : ViewNames(4)) merge.push_back((dir / "v" / name).string());
  const auto r = Vyrn(merge, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(dir / "direct.bmp"), test::ReadFileBytes(dir / "of-views.bmp"));
}

struct FailureCase {
  const char* name;
  // "PHOTO", "DEPTH" and "SMALL" (a depth map of another size) stand for the files; "PLAIN" for a
  // HEIC photo without a depth image, "HALF" for one of 128 x 64 whose depth image is 64 x 64.
  Args args;
  // In the rows, 2 goes with a command line that is wrong in itself, and 1 with a failure that
  // depends on the files. A strength of 400 gives 1 because it is only too large for this photo's
  // width.
  int exitCode;
  // Only the start of stderr is compared, so a row may leave out the rest. The words for files are
  // replaced here as well.
  std::string errStart;
};
// GoogleTest finds this overload by argument type and shows the row's name in its reports; without
// it the struct would appear as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DepthFailure : public ::testing::TestWithParam<FailureCase> {};

// A refused run says why and leaves the folder as it was: the earlier views stay, nothing is added.
TEST_P(DepthFailure, LeavesTheEarlierViews) {
  const FailureCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-depth-fail-") + c.name);
  fs::create_directory(dir / "v");
  // Not a PNG, so if a failed run writes this view after all, the bytes show it.
  test::WriteFileBytes(dir / "v" / "view01.png", "earlier");
  // A run that gets as far as writing fails at the third view, and view01.png must still be
  // untouched then.
  fs::create_directory(dir / "v" / "view03.png");  // a folder where a view would go
  // At 320 x 200 the sides are 1.6 to 1, against 1.33 to 1 for the photo, far outside the 1 %
  // allowed. The file also serves as an output folder that is none.
  SaveBmpFile(Picture(320, 200), (dir / "small.bmp").string());
  std::set<std::string> files = {"v", "small.bmp"};
  // DEPTH is missing here on purpose: the expected messages contain "--depth DEPTH" literally, and
  // the replacement below would spoil it.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"SMALL", (dir / "small.bmp").string()}, {"PHOTO", kPhoto}, {"PLAIN", (dir / "plain.heic").string()},
      {"HALF", (dir / "half.heic").string()}};
  const auto uses = [&](const char* name) { return std::find(c.args.begin(), c.args.end(), name) != c.args.end(); };
  // A HEIC file is made only for the rows that name one, so the other rows still run where libheif
  // has no encoder.
  std::string heic;
  if (uses("PLAIN")) heic = test::EncodeHeif(Picture(64, 64));
  if (uses("HALF")) {
    test::HeifDepthImage depth;
    // Square depth for a photo twice as wide as high, so the proportions cannot match. The 64 * 64
    // values fill the depth image's default size.
    depth.values.assign(64 * 64, 200);
    heic = test::EncodeHeifWithDepth(Picture(128, 64), depth);
  }
  if ((uses("PLAIN") || uses("HALF")) && heic.empty()) GTEST_SKIP() << "this libheif has no encoder";
  if (!heic.empty()) {
    const std::string name = uses("PLAIN") ? "plain.heic" : "half.heic";
    test::WriteFileBytes(dir / name, heic);
    files.insert(name);
  }
  Args args;
  for (const std::string& a : c.args) {
    // Only whole arguments are replaced; options such as "--own-depth=yes" pass through as they
    // are.
    const auto named = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == a; });
    args.push_back(a == "DEPTH" ? kDepth : named == names.end() ? a : named->second);
  }
  const auto r = Vyrn(args, dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  std::string errStart = c.errStart;
  // Replaces each occurrence, since a message may name a file twice. The search begins again at
  // the start each time, so a path must not contain its own word, or the loop would not end.
  for (const auto& [name, path] : names)
    for (std::size_t at; (at = errStart.find(name)) != std::string::npos;) errStart.replace(at, name.size(), path);
  EXPECT_EQ(r.err.substr(0, errStart.size()), errStart) << r.err;
  EXPECT_EQ(FilesIn(dir / "v"), (std::set<std::string>{"view01.png", "view03.png"}));
  EXPECT_EQ(test::ReadFileBytes(dir / "v" / "view01.png"), "earlier");
  // Covers the merge rows too: no out.bmp and no temporary may appear beside the inputs.
  EXPECT_EQ(FilesIn(dir), files);
}

// The last argument names each test after its row. The names must be unique and made of letters
// and digits for GoogleTest, and they also name the scratch folders.
INSTANTIATE_TEST_SUITE_P(
    Runs, DepthFailure,
    ::testing::Values(
        FailureCase{"MissingDepthMap", {"views", "--depth", "none.png", "-o", "v", "PHOTO"}, 1,
                    "vyrn: none.png: Cannot open file \"none.png\". No such file or directory\n"},
        FailureCase{"DepthMapOfOtherProportions", {"views", "--depth", "SMALL", "-o", "v", "PHOTO"}, 1,
                    "vyrn: SMALL: The depth map \"SMALL\" is 320 x 200 pixels, but the photo \"PHOTO\" is 640 x "
                    "480: a depth map of another size must have the photo's proportions (within 1 %) to be scaled "
                    "to it\n"},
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
        // Without --depth the photo's own depth map is wanted; a JPEG file has none.
        FailureCase{"JpegHasNoDepthOfItsOwn", {"views", "-o", "v", "PHOTO"}, 1,
                    "vyrn: PHOTO: the photo has no depth map of its own: give one with --depth DEPTH\n"},
        FailureCase{"HeicWithoutDepthImage", {"views", "-o", "v", "PLAIN"}, 1,
                    "vyrn: PLAIN: the photo has no depth map of its own: give one with --depth DEPTH\n"},
        FailureCase{"MergeOwnDepthOfAJpeg", {"merge", "--own-depth", "-o", "out.bmp", "PHOTO"}, 1,
                    "vyrn: PHOTO: the photo has no depth map of its own: give one with --depth DEPTH\n"},
        FailureCase{"StoredDepthOfOtherProportions", {"views", "-o", "v", "HALF"}, 1,
                    "vyrn: HALF: The depth image stored in the photo is 64 x 64 pixels, but the photo is 128 x 64: "
                    "a depth image of another size must have the photo's proportions (within 1 %) to be scaled to "
                    "it"},
        FailureCase{"BothDepthMaps", {"views", "--depth", "DEPTH", "--own-depth", "-o", "v", "PHOTO"}, 2,
                    "vyrn: --depth and --own-depth both name a depth map: give one of them\n"},
        FailureCase{"OwnDepthTakesNoValue", {"merge", "--own-depth=yes", "-o", "out.bmp", "PHOTO"}, 2,
                    "vyrn: option --own-depth takes no value\n"},
        FailureCase{"MergeOwnDepthOfTwoPhotos", {"merge", "--own-depth", "-o", "out.bmp", "PHOTO", "PHOTO"}, 2,
                    "vyrn: merge --own-depth takes one photo, but got 2\n"},
        FailureCase{"QuiltWithDepth", {"merge", "--depth", "DEPTH", "--quilt", "2x1", "-o", "out.bmp", "PHOTO"}, 2,
                    "vyrn: merge --depth makes the views itself: --quilt cannot go with it\n"},
        FailureCase{"CountWithoutDepth", {"merge", "--count", "4", "-o", "out.bmp", "PHOTO"}, 2,
                    "vyrn: --count needs --depth DEPTH or --own-depth\n"},
        FailureCase{"MergeTwoPhotosWithDepth", {"merge", "--depth", "DEPTH", "-o", "out.bmp", "PHOTO", "PHOTO"}, 2,
                    "vyrn: merge --depth takes one photo, but got 2"},
        FailureCase{"MergeMissingDepthMap", {"merge", "--depth", "none.png", "-o", "out.bmp", "PHOTO"}, 1,
                    "vyrn: none.png: Cannot open file \"none.png\". No such file or directory\n"},
        FailureCase{"ViewsTakeNoMergeOptions", {"views", "--depth", "DEPTH", "--size", "8x8", "-o", "v", "PHOTO"}, 2,
                    "vyrn: unknown option '--size' for views"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrn
