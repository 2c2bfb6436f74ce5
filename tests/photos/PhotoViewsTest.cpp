// Files holding several views: multi-picture JPEG files and quilts, the names that address their
// views, and how the loaders read those names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/PictureEncoders.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A picture filled with one colour that tells view k apart.
Picture Flat(std::int32_t w, std::int32_t h, int k) {
  Picture p(w, h);
  p.Fill(static_cast<std::uint8_t>(40 * k + 10), static_cast<std::uint8_t>(200 - 30 * k), static_cast<std::uint8_t>(k * 17));
  return p;
}

std::vector<std::string> Streams(int n) {
  std::vector<std::string> jpegs;
  for (int k = 0; k < n; ++k) jpegs.push_back(test::EncodeJpeg(test::Gradient(16 + 8 * k, 8 + k)));
  return jpegs;
}

std::string Range(const std::string& file, const PictureRange& r) { return file.substr(r.Offset, r.Size); }

TEST(MultiPictureIndex, GivesTheViewStreamsInIndexOrder) {
  const std::vector<std::string> jpegs = Streams(3);
  for (bool bigEndian : {false, true}) {
    const std::string mpo = test::MakeMpo(jpegs, {}, bigEndian);
    const auto views = MultiPictureViews(Bytes(mpo), mpo.size());
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].Offset, 0u);
    EXPECT_EQ(views[0].Size, mpo.size() - jpegs[1].size() - jpegs[2].size());
    EXPECT_EQ(Range(mpo, views[1]), jpegs[1]);
    EXPECT_EQ(Range(mpo, views[2]), jpegs[2]);
  }
}

// Which images count as views, and indexes that do not fit the file: then the file is one picture.
TEST(MultiPictureIndex, LeavesOutAuxiliaryImagesAndUnsoundIndexes) {
  const std::vector<std::string> jpegs = Streams(3);
  const auto count = [](const std::string& file) { return MultiPictureViews(Bytes(file), file.size()).size(); };
  // A large thumbnail between two stereo views; a gain map beside a primary image.
  EXPECT_EQ(count(test::MakeMpo(jpegs, {0x20020002, 0x010001, 0x020002})), 2u);
  EXPECT_EQ(count(test::MakeMpo({jpegs[0], jpegs[1]}, {0x030000, 0x000000})), 1u);
  EXPECT_EQ(count(test::MakeMpo(jpegs, {0x030000, 0x020003, 0x020003})), 3u);  // multi-angle views
  EXPECT_EQ(count(jpegs[0]), 1u);
  const std::string mpo = test::MakeMpo(jpegs);
  EXPECT_EQ(count(mpo.substr(0, mpo.size() - 1)), 1u);  // the last stream runs past the end
  std::string notJpeg = mpo;
  notJpeg[mpo.size() - jpegs[2].size()] = 0;  // the last stream does not begin with SOI
  EXPECT_EQ(count(notJpeg), 1u);
  for (std::size_t n = 0; n < 200; ++n) EXPECT_LE(count(mpo.substr(0, n)), 1u);
  // The start of the file is enough to tell that it has an index.
  EXPECT_TRUE(HasMultiPictureIndex(Bytes(mpo), 200));
  EXPECT_FALSE(HasMultiPictureIndex(Bytes(mpo), 40));  // cut inside the index segment
  EXPECT_FALSE(HasMultiPictureIndex(Bytes(jpegs[0]), jpegs[0].size()));
}

class FileViews : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::ScratchDir("file-views");
    jpegs_ = Streams(2);
    mpo_ = test::MakeMpo(jpegs_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    test::WriteFileBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  static Picture Load(const std::string& path) {
    Picture p;
    LoadPhotoFile(path, p);
    return p;
  }
  static std::string LoadError(const std::string& path) {
    Picture target = test::Gradient(2, 2);
    try {
      LoadPhotoFile(path, target);
    } catch (const Error& e) {
      EXPECT_EQ(target, test::Gradient(2, 2));
      return e.what();
    }
    return "loaded";
  }
  fs::path dir_;
  std::vector<std::string> jpegs_;
  std::string mpo_;
};

// A multi-picture file read as JPEG gives one name per view; each name loads that view's stream,
// the file alone its first image, as it did before.
TEST_F(FileViews, MultiPictureFilesExpandIntoTheirViews) {
  for (const char* name : {"pair.mpo", "pair.MPO", "pair.Mpo", "pair.JPG", "pair.jpeg", "pair.Jpg", "pair"}) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, mpo_);
    const std::vector<std::string> names = PhotoViewNames(path);
    ASSERT_EQ(names, (std::vector<std::string>{path + ", view 1 of 2", path + ", view 2 of 2"}));
    EXPECT_EQ(Load(path), DecodeJpeg(Bytes(jpegs_[0]), jpegs_[0].size()));
    for (int k = 0; k < 2; ++k) {
      const Picture want = DecodeJpeg(Bytes(jpegs_[k]), jpegs_[k].size());
      EXPECT_EQ(Load(names[k]), want);
      EXPECT_EQ(LoadViewPictureFile(names[k]), want);
    }
  }
  // A BMP file named .mpo stays a BMP photo.
  const std::string bmp = Write("bitmap.mpo", test::Bmp24(test::Gradient(5, 3)));
  EXPECT_EQ(PhotoViewNames(bmp), std::vector<std::string>{bmp});
  EXPECT_EQ(Load(bmp), test::Gradient(5, 3));
  const std::string plain = Write("plain.jpg", jpegs_[0]);
  EXPECT_EQ(PhotoViewNames(plain), std::vector<std::string>{plain});
  EXPECT_EQ(PhotoViewNames((dir_ / "missing.mpo").string()), std::vector<std::string>{(dir_ / "missing.mpo").string()});
}

TEST_F(FileViews, ViewNamesThatNoLongerFitTheFileFailClearly) {
  const std::string path = Write("pair.mpo", mpo_);
  EXPECT_EQ(LoadError(path + ", view 3 of 3"), "\"" + path + "\" holds 2 views, not 3 views");
  const std::string single = Write("single.jpg", jpegs_[0]);
  EXPECT_EQ(LoadError(single + ", view 1 of 2"), "\"" + single + "\" holds one picture, not 2 views");
  EXPECT_EQ(LoadError(path + ", view 3 of 2"),  // not a view name: a missing file
            "Cannot open file \"" + path + ", view 3 of 2\". No such file or directory");
  EXPECT_EQ(LoadError((dir_ / "gone.mpo, view 1 of 2").string()),
            "Cannot open file \"" + (dir_ / "gone.mpo").string() + "\". No such file or directory");
  // A file whose name is near the longest a folder allows: its view names are longer than that.
  const std::string longName = Write(std::string(240, 'm') + ".mpo", mpo_);
  const std::vector<std::string> longViews = PhotoViewNames(longName);
  ASSERT_EQ(longViews.size(), 2u);
  EXPECT_EQ(Load(longViews[1]), DecodeJpeg(Bytes(jpegs_[1]), jpegs_[1].size()));
  // A file that really has such a name is that file.
  const std::string real = Write("pair.mpo, view 2 of 2", test::Bmp24(test::Gradient(4, 4)));
  EXPECT_EQ(Load(real), test::Gradient(4, 4));
}

// A quilt of 3 x 2 cells, each a flat colour: cell k (bottom left first, rows bottom up).
Picture Quilt(std::int32_t cellW, std::int32_t cellH) {
  Picture q(3 * cellW, 2 * cellH);
  for (int k = 0; k < 6; ++k) {
    const Picture cell = Flat(cellW, cellH, k);
    const int left = k % 3 * cellW, top = (1 - k / 3) * cellH;
    for (int y = 0; y < cellH; ++y) std::copy_n(cell.Row(y), cell.RowBytes(), q.Row(top + y) + 3 * left);
  }
  return q;
}

TEST_F(FileViews, QuiltsSplitBottomLeftFirst) {
  const std::string path = Write("scene_qs3x2a1.5.bmp", test::Bmp24(Quilt(6, 4)));
  const std::vector<std::string> names = PhotoViewNames(path);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], path + ", view 1 of 3x2");
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Load(names[k]), Flat(6, 4, k)) << names[k];
    EXPECT_EQ(LoadViewPictureFile(names[k]), Flat(6, 4, k)) << names[k];
  }
  // A grid given from outside splits an untagged file the same way.
  const std::string untagged = Write("scene.bmp", test::Bmp24(Quilt(6, 4)));
  EXPECT_EQ(PhotoViewNames(untagged, QuiltGrid{3, 2})[4], untagged + ", view 5 of 3x2");
  EXPECT_EQ(Load(untagged + ", view 5 of 3x2"), Flat(6, 4, 4));
  EXPECT_EQ(PhotoViewNames(untagged), std::vector<std::string>{untagged});
  // A view's own name is that one view, not a quilt to split again (its file's name has the tag).
  EXPECT_EQ(PhotoViewNames(names[2]), std::vector<std::string>{names[2]});
  EXPECT_EQ(PhotoViewNames(untagged + ", view 5 of 3x2", QuiltGrid{3, 2}),
            std::vector<std::string>{untagged + ", view 5 of 3x2"});
  // Not a multiple of the grid: the same message whole and row by row (a merge reads rows).
  const std::string odd = Write("odd_qs3x2a1.bmp", test::Bmp24(test::Gradient(19, 8)));
  const std::string message =
      "The quilt \"" + odd + "\" of 19 x 8 pixels does not split into 3 x 2 views of equal size";
  EXPECT_EQ(LoadError(PhotoViewNames(odd)[0]), message);
  EXPECT_THROW(LoadViewPictureFile(PhotoViewNames(odd)[0]), Error);
}

TEST(QuiltTag, ReadsTheUsualTag) {
  const std::pair<const char*, std::optional<std::pair<int, int>>> cases[] = {
      {"/a/scene_qs8x6a0.75.png", std::pair{8, 6}},
      {"scene_qs5x9a1.6.jpg", std::pair{5, 9}},
      {"x_qs2x1a1", std::pair{2, 1}},
      {"a_qs9x9a1_qs4x2a0.5.png", std::pair{4, 2}},  // the last tag counts
      {"x_qs8x6a0.75_qs0x0a1.png", std::nullopt},     // even when its grid holds no views
      {"a_qs4x2a0.5_final.png", std::pair{4, 2}},
      {"/dir_qs8x6a0.75/scene.png", std::nullopt},  // only the file's own name
      {"scene_qs8x6.png", std::nullopt},
      {"scene_qs8xa1.png", std::nullopt},
      {"scene_qs1x1a1.png", std::nullopt},
      {"scene_qs0x6a1.png", std::nullopt},
      {"scene_qs2000x1a1.png", std::nullopt},
      {"scene_qs99999999999999999999x1a1.png", std::nullopt},
      {"sceneqs8x6a0.75.png", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    const auto got = QuiltTag(path);
    ASSERT_EQ(got.has_value(), want.has_value()) << path;
    if (got) {
      EXPECT_EQ(std::pair(got->Columns, got->Rows), *want) << path;
    }
  }
}

TEST(PhotoViewNames, SortAlphabeticallyInViewOrderAndParseBack) {
  std::vector<std::string> names;
  for (int k = 0; k < 12; ++k) names.push_back(MultiPictureViewName("/p/a.mpo", k, 12));
  EXPECT_EQ(names[1], "/p/a.mpo, view 02 of 12");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(QuiltViewName("q.png", 6, {10, 10}), "q.png, view 007 of 10x10");
  for (int k = 0; k < 12; ++k) {
    const auto view = ParsePhotoViewName(names[k]);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->File, "/p/a.mpo");
    EXPECT_EQ(view->Index, k);
    EXPECT_EQ(view->Count, 12);
    EXPECT_FALSE(view->Quilt);
  }
  const auto quilt = ParsePhotoViewName("q.png, view 7 of 10x10");
  ASSERT_TRUE(quilt && quilt->Quilt);
  EXPECT_EQ(quilt->Index, 6);
  EXPECT_EQ(quilt->Count, 100);
  for (const char* notView : {"a.mpo", "a.mpo, view 0 of 2", "a.mpo, view 3 of 2", "a.mpo, view 1 of 1",
                              "a.mpo, view 1 of 2 ", "a.mpo, view x of 2", ", view 1 of 2", "a, view 1 of 0x4",
                              "a, view 1 of 2000x2"})
    EXPECT_FALSE(ParsePhotoViewName(notView)) << notView;
}

}  // namespace
}  // namespace vyrn
