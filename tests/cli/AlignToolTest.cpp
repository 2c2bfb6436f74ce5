// `vyrn align` and `vyrn merge --align` run as the user runs them: the views written, the merge of
// them made again without writing them, and the sequences refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "photos/Orientation.h"
#include "photos/PictureLoading.h"
#include "samples/LayeredScene.h"
#include "tests/cli/ToolRun.h"
#include "tests/output/Subprocess.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using test::Args;

using test::Concat;
using test::Vyrn;

// The fixed scene behind each photo in these tests. Its 640 x 480 size is relied on further down:
// the quilt copy, the bounds on the common frame, the widths after turning and the text of one
// refusal all assume it.
scene::Scene Layered() {
  scene::Scene s;
  s.Width = 640, s.Height = 480;
  s.BackgroundDisparity = -2;
  s.Discs = {{200, 180, 90, 4, 31}, {430, 300, 110, 8, 32}, {320, 240, 60, 12, 33}};
  return s;
}

// IMG_0001.jpg .. in `dir`, each view of the scene misaligned as by hand; the last may show
// another scene.
Args WriteSequence(const fs::path& dir, int n, bool lastElsewhere = false) {
  // One entry per view, picked by index without a check, so `n` may be at most 4.
  const std::vector<scene::Misalignment> mis = {{0.8, 1.01, 3, 6}, {-0.6, 0.99, -2, -5}, {0.3, 1, 1, 2}, {1.1, 1.0, 0, -7}};
  Args names;
  for (int i = 0; i < n; ++i) {
    scene::Scene s = Layered();
    if (lastElsewhere && i == n - 1) {
      // Only the seeds change. Size, background disparity and the discs' other numbers stay, so
      // the last photo differs from its neighbours in nothing but what the seeds produce.
      s.Seed = 77;
      for (scene::Disc& d : s.Discs) d.Seed += 40;
    }
    const std::string name = "IMG_000" + std::to_string(i + 1) + ".jpg";
    test::WriteFileBytes(dir / name, test::EncodeJpeg(scene::RenderView(s, i, n, mis[std::size_t(i)]), 95));
    // Names are kept without `dir`: they go to the tool as arguments and come back in its
    // messages, so the tool has to run with `dir` as its working directory.
    names.push_back(name);
  }
  return names;
}

// Returns a set because a directory is listed in no particular order. Comparing it whole also
// catches a file too many, not just a missing one.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The merge of the written views and the merge --align of the photos are the same picture, for
// each way of placing the key subject and with a crop of the frame's pixels.
TEST(AlignTool, MergeOfTheWrittenViewsIsTheAlignedMerge) {
  const fs::path dir = test::ScratchDir("cli-align");
  const Args photos = WriteSequence(dir, 4);
  // The empty entry passes no `--key` at all, which leaves the placing to the tool.
  const std::vector<Args> ways = {{}, {"--key", "330,250"}, {"--key", "none"}};
  for (const Args& key : ways) {
    SCOPED_TRACE(key.empty() ? "automatic" : key[1]);
    // Views left from the previous way would otherwise satisfy the file check below. On the first
    // round there is nothing to remove, which is no error.
    fs::remove_all(dir / "views");
    const auto aligned = Vyrn(Concat(Concat({"align", "-q", "-o", "views"}, key), photos), dir);
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
    EXPECT_EQ(FilesIn(dir / "views"), (std::set<std::string>{"view01.png", "view02.png", "view03.png", "view04.png"}));
    // The line about the frame is expected on standard output even with `-q`. Searching backwards
    // from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(aligned.out.rfind("common frame ", 0), 0u) << aligned.out;
    EXPECT_NE(aligned.out.find(" of IMG_0001.jpg\n"), std::string::npos) << aligned.out;
    Picture view;
    LoadPhotoFile((dir / "views" / "view01.png").string(), view);
    EXPECT_NE(aligned.out.find(std::to_string(view.Width()) + " x " + std::to_string(view.Height())), std::string::npos);
    // Aligning may cost the frame fewer than 80 of the 640 columns and fewer than 80 of the 480
    // rows.
    EXPECT_GT(view.Width(), 560);
    EXPECT_GT(view.Height(), 400);
    // The crop ends at column 10 + 400 = 410 and row 20 + 250 = 270, inside any frame that meets
    // the two bounds above.
    for (const Args& crop : std::vector<Args>{{}, {"--crop", "10,20,400,250"}}) {
      const Args merge = Concat({"merge", "-q", "--size", "320x200", "--scale", "10590"}, crop);
      // The written views get neither `--align` nor `--key`, since both are already in their
      // pixels. Size, scale and crop come from the shared `merge` arguments, so the two runs
      // differ only in where the views come from.
      ASSERT_EQ(Vyrn(Concat(Concat(merge, {"-o", "written.bmp"}),
                            {"views/view01.png", "views/view02.png", "views/view03.png", "views/view04.png"}),
                     dir)
                    .exitCode,
                0);
      const auto direct = Vyrn(Concat(Concat(Concat(merge, {"--align", "-o", "direct.bmp"}), key), photos), dir);
      ASSERT_EQ(direct.exitCode, 0) << direct.err;
      // Whole files are compared, so a single differing pixel value fails. That is possible
      // because PNG stores the views without loss.
      EXPECT_EQ(test::ReadFileBytes(dir / "direct.bmp"), test::ReadFileBytes(dir / "written.bmp"));
    }
  }
}

// A multi-picture file and a quilt stand for their views, like the photos they are.
TEST(AlignTool, MultiViewFilesGiveTheirViews) {
  const fs::path dir = test::ScratchDir("cli-align-mpo");
  const Args photos = WriteSequence(dir, 4);
  std::vector<std::string> streams;
  std::vector<Picture> views;
  for (const std::string& p : photos) {
    // Each photo is kept twice: its JPEG bytes go into the multi-picture file unchanged, its
    // decoded pixels into the quilt.
    streams.push_back(test::ReadFileBytes(dir / p));
    views.emplace_back();
    LoadPhotoFile((dir / p).string(), views.back());
  }
  test::WriteFileBytes(dir / "camera.mpo", test::MakeMpo(streams));
  // Quilt order: the bottom row left to right, then the top row.
  Picture quilt(1280, 960);
  // Views 0 and 1 go to rows 480 to 959, views 2 and 3 to rows 0 to 479; odd ones start 640
  // pixels, or 1920 bytes, to the right. View 2 therefore lands at the top left.
  for (int k = 0; k < 4; ++k)
    for (std::int32_t y = 0; y < 480; ++y)
      std::copy(views[std::size_t(k)].Row(y), views[std::size_t(k)].Row(y) + 640 * 3,
                quilt.Row((k < 2 ? 480 : 0) + y) + (k % 2) * 640 * 3);
  // The tag in the name gives the grid, 2 x 2, and the aspect of one view, 640 / 480 = 1.33.
  test::WriteFileBytes(dir / "scene_qs2x2a1.33.png", test::EncodePng(quilt));
  for (const std::string file : {"camera.mpo", "scene_qs2x2a1.33.png"}) {
    SCOPED_TRACE(file);
    fs::remove_all(dir / "views");
    const auto r = Vyrn({"align", "-q", "-o", "views", file}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FilesIn(dir / "views"), (std::set<std::string>{"view01.png", "view02.png", "view03.png", "view04.png"}));
    EXPECT_NE(r.out.find(" of " + file + ", view 1 of "), std::string::npos) << r.out;
  }
}

TEST(AlignTool, RefusesBeforeWritingAnything) {
  const fs::path dir = test::ScratchDir("cli-align-refused");
  // The fourth photo shows another scene, so the pair 3 and 4 is the one that fails. The case with
  // the key outside the photo passes only the first two, so that the key is what gets refused.
  const Args photos = WriteSequence(dir, 4, true);
  struct Case {
    Args args;
    int exit;
    std::string err;  // its start
  } cases[] = {
      {Concat({"align", "-q", "-o", "views"}, photos), 1,
       "vyrn: IMG_0004.jpg: cannot align with IMG_0003.jpg: "},
      {Concat({"merge", "-q", "--align", "-o", "out.bmp"}, photos), 1,
       "vyrn: IMG_0004.jpg: cannot align with IMG_0003.jpg: "},
      {Concat({"merge", "-q", "--align", "--key", "5000,10", "-o", "out.bmp"}, {photos[0], photos[1]}), 1,
       "vyrn: IMG_0001.jpg: The key subject 5000,10 lies outside the first photo (640 x 480 pixels)\n"},
      {Concat({"merge", "-q", "--key", "10,10", "-o", "out.bmp"}, photos), 2, "vyrn: --key needs --align\n"},
      {Concat({"align", "--key", "left", "-o", "views"}, photos), 2,
       "vyrn: --key takes X,Y, a point of the first photo in its pixels, or none, not 'left'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const auto r = Vyrn(c.args, dir);
    EXPECT_EQ(r.exitCode, c.exit);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    // Only the start of each message is in the table; the number of features found is left open,
    // and the end is checked here for the failed `align`.
    if (c.exit == 1 && c.args[0] == "align") {
      EXPECT_NE(r.err.find("matching features, at least 40 needed\n"), std::string::npos) << r.err;
    }
    // The cases share one directory, so output left by one would also fail those after it.
    EXPECT_FALSE(fs::exists(dir / "views"));
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
  }
}

// A photo taken upright with the camera turned merges upright; --no-auto-orient keeps it as
// stored.
TEST(AlignTool, MergeReadsTurnedPhotosUpright) {
  const fs::path dir = test::ScratchDir("cli-orientation");
  const Picture stored = scene::RenderView(Layered(), 0, 1, {});
  // The EXIF orientation says: turn 90 degrees clockwise to stand upright.
  const std::string jpeg = test::WithExifOrientation(test::EncodeJpeg(stored, 95), 6);
  test::WriteFileBytes(dir / "turned.jpg", jpeg);
  Picture upright, asStored;
  LoadPhotoFile((dir / "turned.jpg").string(), upright);
  ASSERT_EQ(upright.Width(), 480);
  // The setting outlasts the call, so it is switched back on before the next assertion, which
  // could leave the test early.
  SetAutoOrient(false);
  LoadPhotoFile((dir / "turned.jpg").string(), asStored);
  SetAutoOrient(true);
  ASSERT_EQ(asStored.Width(), 640);
  test::WriteFileBytes(dir / "upright.png", test::EncodePng(upright));
  test::WriteFileBytes(dir / "stored.png", test::EncodePng(asStored));
  const Args merge = {"merge", "-q", "--size", "300x400"};
  // Both runs merge one picture at the same size. The option goes only to the run on the turned
  // JPEG; the PNG references already hold the pixels each way of loading gave.
  for (const auto& [options, reference] : std::vector<std::pair<Args, std::string>>{
           {{}, "upright.png"}, {{"--no-auto-orient"}, "stored.png"}}) {
    ASSERT_EQ(Vyrn(Concat(Concat(merge, options), {"-o", "a.bmp", "turned.jpg"}), dir).exitCode, 0);
    ASSERT_EQ(Vyrn(Concat(merge, {"-o", "b.bmp", reference}), dir).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "a.bmp"), test::ReadFileBytes(dir / "b.bmp")) << reference;
  }
}

}  // namespace
}  // namespace vyrn
