// The warp onto the common frame: exact where the map is a whole-pixel move, the same bytes
// however the rows are asked for, and a refusal of a photo that changed size.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "align/AlignedViews.h"
#include "common/Error.h"
#include "samples/LayeredScene.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

Picture Crop(const Picture& p, std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h) {
  Picture out(w, h);
  for (std::int32_t y = 0; y < h; ++y) std::memcpy(out.Row(y), p.Row(top + y) + 3 * std::size_t(left), out.RowBytes());
  return out;
}

Alignment OneView(const ViewMap& map, std::int32_t w, std::int32_t h) {
  Alignment a;
  a.Views = {map};
  a.FrameWidth = w, a.FrameHeight = h;
  return a;
}

ViewMap Map(double m0, double m1, double m2, double m3, double m4, double m5, std::int32_t w, std::int32_t h) {
  ViewMap v;
  const double m[6] = {m0, m1, m2, m3, m4, m5};
  std::copy(m, m + 6, v.M);
  v.PhotoWidth = w, v.PhotoHeight = h;
  return v;
}

TEST(AlignedViews, WholePixelMovesCopyThePhoto) {
  const Picture photo = scene::RenderView(scene::Scene{}, 0, 1, {});
  EXPECT_EQ(AlignedView(photo, OneView(Map(1, 0, 0, 0, 1, 0, 640, 480), 640, 480), 0), photo);
  EXPECT_EQ(AlignedView(photo, OneView(Map(1, 0, 17, 0, 1, 5, 640, 480), 600, 400), 0), Crop(photo, 17, 5, 600, 400));
}

// Asks for a band of the frame and every third row of it, and when `some` reads every seventh
// column only, as a merge's sampler does.
class SparseRows final : public PictureRowSink {
 public:
  explicit SparseRows(bool some) : some_(some) {}
  std::vector<std::int32_t> ColumnsRead() const override {
    std::vector<std::int32_t> columns;
    for (std::int32_t x = 0; some_ && x < 200; x += 7) columns.push_back(x);
    return columns;
  }
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    picture = Picture(w, h);
    return {31, 12, 200, 300};
  }
  std::int32_t NextRow(std::int32_t y) noexcept override { return (y + 2) / 3 * 3; }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    rows.push_back(y);
    std::memcpy(picture.Row(y) + 31 * 3, pixels, 200 * 3);
  }
  Picture picture;
  std::vector<std::int32_t> rows;

 private:
  bool some_;
};

TEST(AlignedViews, RowsAskedForAreThoseOfTheWholeView) {
  const Picture photo = scene::RenderView(scene::Scene{}, 0, 1, {});
  const std::filesystem::path file = test::ScratchDir("aligned-views") / "photo.png";
  test::WriteFileBytes(file, test::EncodePng(photo));
  // Turned by 4 degrees, scaled by 0.97 and shifted by a fraction of a pixel.
  const double c = 0.97 * 0.99756405, s = 0.97 * 0.06975647;
  const ViewMap map = Map(c, -s, 30.25, s, c, 20.6, 640, 480);
  const Alignment a = OneView(map, 560, 400);
  const Picture whole = AlignedView(photo, a, 0);
  EXPECT_EQ(AlignedView(file.string(), a, 0), whole);
  for (const bool some : {false, true}) {
    SparseRows sparse(some);
    FileBytes bytes;
    VisitAlignedRows(file.string(), map, 560, 400, sparse, bytes);
    ASSERT_FALSE(sparse.rows.empty());
    EXPECT_EQ(sparse.rows.front(), 12);
    EXPECT_EQ(sparse.rows.back(), 309);
    for (const std::int32_t y : sparse.rows) {
      EXPECT_EQ(y % 3, 0);
      for (std::int32_t x = 31; x < 231; x += some ? 7 : 1)
        ASSERT_EQ(std::memcmp(sparse.picture.Row(y) + 3 * x, whole.Row(y) + 3 * x, 3), 0) << "row " << y << " column " << x;
    }
  }
}

TEST(AlignedViews, APhotoOfAnotherSizeIsRefused) {
  const Picture photo(320, 240);
  try {
    AlignedView(photo, OneView(Map(1, 0, 0, 0, 1, 0, 640, 480), 100, 100), 0);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The photo is 320 x 240 pixels, not the 640 x 480 it had when the views were aligned");
  }
}

}  // namespace
}  // namespace vyrn
