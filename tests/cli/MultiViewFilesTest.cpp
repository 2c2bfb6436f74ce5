// vyrn merge takes every view of a multi-picture file or a quilt as one photo: its output equals
// the output for the same views given as files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/Vyrn.h"
#include "photos/Decoders.h"
#include "photos/PhotoViews.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn::cli {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The merged BMP's bytes, or the failure on stderr; `photos` may begin with options.
std::string Merged(const fs::path& dir, const Args& photos) {
  const fs::path out = dir / "out.bmp";
  Args args{"merge", "--quiet", "--size", "96x60", "-o", out.string()};
  args.insert(args.end(), photos.begin(), photos.end());
  std::ostringstream o, e;
  if (RunVyrn(args, o, e) != kExitOk) return "failed: " + e.str();
  return test::ReadFileBytes(out);
}

Picture Scene(int w, int h, int k) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(5 * x + 50 * k), px[1] = static_cast<std::uint8_t>(7 * y), px[2] = static_cast<std::uint8_t>(x ^ y);
    }
  return p;
}

std::string Write(const fs::path& path, const std::string& bytes) {
  test::WriteFileBytes(path, bytes);
  return path.string();
}

TEST(MultiViewFiles, AnMpoMergesLikeItsStreamsCutOut) {
  const fs::path dir = test::ScratchDir("cli-mpo");
  const std::vector<std::string> jpegs{test::EncodeJpeg(Scene(80, 50, 0)), test::EncodeJpeg(Scene(80, 50, 1))};
  const std::string mpo = test::MakeMpo(jpegs);
  Args cut;
  for (const PictureRange& r : MultiPictureViews(reinterpret_cast<const std::uint8_t*>(mpo.data()), mpo.size()))
    cut.push_back(Write(dir / ("view" + std::to_string(cut.size()) + ".jpg"), mpo.substr(r.Offset, r.Size)));
  ASSERT_EQ(cut.size(), 2u);
  const std::string want = Merged(dir, cut);
  ASSERT_EQ(want.substr(0, 2), "BM") << want;
  EXPECT_EQ(Merged(dir, {Write(dir / "pair.MPO", mpo)}), want);
  // The views of the file among other photos, in the place of the file.
  EXPECT_EQ(Merged(dir, {cut[0], Write(dir / "again.mpo", mpo), cut[1]}), Merged(dir, {cut[0], cut[0], cut[1], cut[1]}));
}

TEST(MultiViewFiles, AQuiltMergesLikeItsViewsWithTheTagOrTheOption) {
  const fs::path dir = test::ScratchDir("cli-quilt");
  const Picture quilt = Scene(4 * 30, 2 * 20, 0);
  Args cells;
  for (int k = 0; k < 8; ++k)
    cells.push_back(Write(dir / ("cell" + std::to_string(k) + ".png"), test::EncodePng(QuiltView(quilt, {4, 2}, k, "quilt"))));
  const std::string want = Merged(dir, cells);
  ASSERT_EQ(want.substr(0, 2), "BM") << want;
  EXPECT_EQ(Merged(dir, {Write(dir / "scene_qs4x2a1.5.png", test::EncodePng(quilt))}), want);
  EXPECT_EQ(Merged(dir, {"--quilt", "4x2", Write(dir / "scene.png", test::EncodePng(quilt))}), want);
  // A grid that does not divide the picture.
  const std::string scene = (dir / "scene.png").string();
  EXPECT_EQ(Merged(dir, {"--quilt", "7x2", scene}),
            "failed: vyrn: " + scene + ", view 01 of 7x2: The quilt \"" + scene +
                "\" of 120 x 40 pixels does not split into 7 x 2 views of equal size\n");
}

}  // namespace
}  // namespace vyrn::cli
