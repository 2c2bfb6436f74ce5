// Views from a photo and its depth map, on synthetic scenes whose every pixel tells where it came
// from: blue = source column, red = source row, green = which surface (far plane, near
// rectangles). A view's pixel therefore shows exactly which photo pixel it took.
#include <gtest/gtest.h>

#include <random>

#include "common/Error.h"
#include "depth/DepthViews.h"
#include "photos/PictureLoading.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

constexpr std::uint8_t kFar = 100, kMiddle = 150, kNear = 200;  // green of each surface

struct Surface {
  std::int32_t left, right;  // columns [left, right), every row but the first and the last
  std::uint16_t depth;
  std::uint8_t green;
};

struct Scene {
  Picture photo;
  DepthMap depth;
};

// A far plane at depth 0 with the surfaces over it, later ones in front.
Scene MakeScene(std::int32_t W, std::int32_t H, std::uint32_t max, const std::vector<Surface>& surfaces) {
  Scene s{Picture(W, H), DepthMap{W, H, max, std::vector<std::uint16_t>(static_cast<std::size_t>(W) * H, 0)}};
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      std::uint8_t green = kFar;
      for (const Surface& f : surfaces)
        if (x >= f.left && x < f.right && y > 0 && y < H - 1) {
          green = f.green;
          s.depth.Values[static_cast<std::size_t>(y) * W + x] = f.depth;
        }
      std::uint8_t* p = s.photo.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = green;
      p[2] = static_cast<std::uint8_t>(y);
    }
  return s;
}

const std::uint8_t* At(const Picture& p, std::int32_t x, std::int32_t y) { return p.Row(y) + 3 * x; }

bool Inside(std::int32_t x, std::int32_t y, const Surface& f, std::int32_t shift, std::int32_t H) {
  return x >= f.left + shift && x < f.right + shift && y > 0 && y < H - 1;
}

DepthViewSettings Settings(std::int32_t count, Ext strength, Ext focus) {
  DepthViewSettings s;
  s.Count = count;
  s.Strength = strength;
  s.Focus = focus;
  return s;
}

// The rectangle's shift in each view, by hand from Round(-(k - (N - 1) / 2) * S * 1), ties to even.
struct ShiftCase {
  std::int32_t count;
  Ext strength;
  std::vector<std::int32_t> shifts;
};

class NearRectangle : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(NearRectangle, MovesByTheFormulaOverAnUnchangedFarPlane) {
  const ShiftCase& c = GetParam();
  constexpr std::int32_t W = 48, H = 6;
  const Surface rect{16, 28, 255, kNear};
  const Scene scene = MakeScene(W, H, 255, {rect});
  const DepthViews views(scene.photo, scene.depth, Settings(c.count, c.strength, 0), "photo", "depth");
  ASSERT_EQ(views.Count(), c.count);
  for (std::int32_t k = 0; k < c.count; ++k) {
    const std::int32_t s = c.shifts[static_cast<std::size_t>(k)];
    const Picture view = views.View(k);
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x) {
        const std::uint8_t* got = At(view, x, y);
        SCOPED_TRACE("view " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y));
        if (Inside(x, y, rect, s, H)) {
          ASSERT_EQ(got[1], kNear);
          ASSERT_EQ(got[0], x - s);  // the rectangle's own pixel, moved by exactly s
          ASSERT_EQ(got[2], y);
        } else if (Inside(x, y, rect, 0, H)) {
          // Uncovered: the far plane of the same row, never the rectangle and never black.
          ASSERT_EQ(got[1], kFar);
          ASSERT_EQ(got[2], y);
          ASSERT_FALSE(Inside(got[0], y, rect, 0, H)) << "from column " << int(got[0]);
        } else {
          ASSERT_EQ(std::vector<std::uint8_t>(got, got + 3),
                    std::vector<std::uint8_t>(At(scene.photo, x, y), At(scene.photo, x, y) + 3));
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, NearRectangle,
    ::testing::Values(ShiftCase{8, 2, {7, 5, 3, 1, -1, -3, -5, -7}},
                      ShiftCase{5, 3.5L, {7, 4, 0, -4, -7}},  // 3.5 rounds to 4
                      ShiftCase{2, 5, {2, -2}},               // 2.5 rounds to 2, -2.5 to -2
                      ShiftCase{4, 1.5L, {2, 1, -1, -2}},     // 2.25, 0.75, -0.75, -2.25
                      ShiftCase{1, 9, {0}}));

TEST(DepthViews, NearerRectangleHidesTheOneBehindIt) {
  constexpr std::int32_t W = 60, H = 5, N = 6;
  const Surface back{14, 30, 128, kMiddle}, front{24, 36, 255, kNear};
  const Scene scene = MakeScene(W, H, 255, {back, front});
  const DepthViews views(scene.photo, scene.depth, Settings(N, 3, 0), "photo", "depth");
  for (std::int32_t k = 0; k < N; ++k) {
    const Ext a = -(k - Ext(N - 1) / 2) * 3;
    const auto sFront = static_cast<std::int32_t>(Round(a * 1)), sBack = static_cast<std::int32_t>(Round(a * (Ext(128) / 255)));
    ASSERT_NE(sFront, sBack);
    const Picture view = views.View(k);
    for (std::int32_t y = 1; y < H - 1; ++y)
      for (std::int32_t x = 0; x < W; ++x) {
        const std::uint8_t* got = At(view, x, y);
        SCOPED_TRACE("view " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y));
        if (Inside(x, y, front, sFront, H)) {
          ASSERT_EQ(got[1], kNear);
          ASSERT_EQ(got[0], x - sFront);
        } else if (Inside(x, y, back, sBack, H) && !Inside(x - sBack, y, front, 0, H)) {
          // The back rectangle's pixels that the front one did not cover in the photo.
          ASSERT_EQ(got[1], kMiddle);
          ASSERT_EQ(got[0], x - sBack);
        } else {
          // Everything else is the far plane or the back rectangle filling in, never the front one.
          ASSERT_NE(got[1], kNear);
          ASSERT_TRUE(got[1] == kFar || got[1] == kMiddle);
          ASSERT_EQ(got[2], y);
        }
      }
  }
}

TEST(DepthViews, GapBetweenTwoNearThingsShowsTheFarPlane) {
  // Two rectangles at one depth with a gap of two far columns; moving right by 5, the right one
  // uncovers five columns beside the left one, which must take the far plane, not either rectangle.
  constexpr std::int32_t W = 48, H = 3;
  const Surface left{10, 20, 255, kNear}, right{22, 30, 255, kMiddle};
  const Scene scene = MakeScene(W, H, 255, {left, right});
  const DepthViews views(scene.photo, scene.depth, Settings(2, 10, 0), "photo", "depth");
  const Picture view = views.View(0);  // shift Round(0.5 * 10) = 5
  for (std::int32_t x = 25; x < 27; ++x) {
    EXPECT_EQ(At(view, x, 1)[1], kFar) << "column " << x;
    EXPECT_EQ(At(view, x, 1)[2], 1) << "column " << x;
  }
  EXPECT_EQ(At(view, 24, 1)[1], kNear);
  EXPECT_EQ(At(view, 27, 1)[1], kMiddle);
}

TEST(DepthViews, UncoveredFarPlaneNeverTakesANearerThingBesideIt) {
  // The rectangle moves right by 5 and uncovers five columns; two columns of a post, a little
  // nearer than the far plane and moving by 0, stand within five columns to its left.
  constexpr std::int32_t W = 30, H = 3;
  const Surface post{8, 10, 20, kMiddle}, rect{12, 20, 255, kNear};
  const Scene scene = MakeScene(W, H, 255, {post, rect});
  const DepthViews views(scene.photo, scene.depth, Settings(2, 10, 0), "photo", "depth");
  const Picture view = views.View(0);
  for (std::int32_t x = 8; x < 10; ++x) EXPECT_EQ(At(view, x, 1)[1], kMiddle);  // the post stays
  for (std::int32_t x = 12; x < 17; ++x) {
    EXPECT_EQ(At(view, x, 1)[1], kFar) << "column " << x;
    EXPECT_EQ(At(view, x, 1)[2], 1) << "column " << x;
  }
}

TEST(DepthViews, UncoveredFarPlaneContinuesItsTextureFromThePicturesEdge) {
  // The rectangle (columns 5 to 14) moves by 5 each way and uncovers five columns, whose far side
  // reaches the picture's edge: they continue the far plane column by column (its pixel five
  // columns away), up to and including the edge column, never its last colour drawn out.
  constexpr std::int32_t W = 20, H = 3;
  const Scene scene = MakeScene(W, H, 255, {Surface{5, 15, 255, kNear}});
  const DepthViews views(scene.photo, scene.depth, Settings(2, 10, 0), "photo", "depth");
  struct Case {
    std::int32_t view, begin, from;  // the hole [begin, begin + 5) takes columns from, from + 1, ...
  };
  for (const Case c : {Case{0, 5, 0}, Case{1, 10, 15}}) {
    const Picture view = views.View(c.view);
    for (std::int32_t i = 0; i < 5; ++i) {
      SCOPED_TRACE("view " + std::to_string(c.view) + " column " + std::to_string(c.begin + i));
      EXPECT_EQ(At(view, c.begin + i, 1)[1], kFar);
      EXPECT_EQ(At(view, c.begin + i, 1)[0], c.from + i);
    }
  }
}

struct CopyCase {
  std::uint32_t max;
  std::uint16_t depth;
  Ext focus;
};

class DepthAtTheFocus : public ::testing::TestWithParam<CopyCase> {};

TEST_P(DepthAtTheFocus, GivesCopiesOfThePhoto) {
  const CopyCase& c = GetParam();
  std::mt19937 random(7);
  Picture photo(23, 9);
  for (std::size_t i = 0; i < photo.ByteCount(); ++i) photo.Data()[i] = static_cast<std::uint8_t>(random());
  const DepthMap depth{23, 9, c.max, std::vector<std::uint16_t>(23 * 9, c.depth)};
  const DepthViews views(photo, depth, Settings(7, 2, c.focus), "photo", "depth");
  for (std::int32_t k = 0; k < 7; ++k) EXPECT_EQ(views.View(k), photo) << "view " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthAtTheFocus,
                         ::testing::Values(CopyCase{255, 0, 0}, CopyCase{255, 255, 1}, CopyCase{65535, 65535, 1},
                                           CopyCase{255, 51, 0.2L},     // 51 / 255 is 0.2 exactly
                                           CopyCase{65535, 13107, 0.2L}));

TEST(DepthViews, SameBytesOnAnyThreadCount) {
  std::mt19937 random(11);
  constexpr std::int32_t W = 97, H = 83;
  Picture photo(W, H);
  for (std::size_t i = 0; i < photo.ByteCount(); ++i) photo.Data()[i] = static_cast<std::uint8_t>(random());
  // Smooth hills of depth with steps, so that moves, overlaps and holes of all sizes occur.
  DepthMap depth{W, H, 65535, std::vector<std::uint16_t>(static_cast<std::size_t>(W) * H)};
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x)
      depth.Values[static_cast<std::size_t>(y) * W + x] =
          static_cast<std::uint16_t>(((x * 977 + y * 331) % 401) * 160 + (random() % 300));
  const DepthViews views(photo, depth, Settings(9, 4, 0.4L), "photo", "depth");
  for (std::int32_t k = 0; k < 9; ++k) {
    const Picture one = views.View(k, 1);
    EXPECT_EQ(views.View(k, 3), one);
    EXPECT_EQ(views.View(k, 0), one);
    // Never black: every pixel of the photo is a random colour, and holes take photo pixels.
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x) {
        const std::uint8_t* p = At(one, x, y);
        bool found = false;
        for (std::int32_t from = 0; from < W && !found; ++from)
          found = std::equal(p, p + 3, At(photo, from, y));
        ASSERT_TRUE(found) << "view " << k << " at " << x << "," << y << " is not a pixel of its row";
      }
  }
}

TEST(DepthViews, ARowWhosePixelsAllLeaveKeepsThePhotosRow) {
  // Four pixels: two black ones move 3 left and two white ones 3 right in view 0; none lands.
  Picture photo(4, 1);
  for (std::size_t i = 0; i < photo.ByteCount(); ++i) photo.Data()[i] = static_cast<std::uint8_t>(40 + i);
  const DepthMap depth{4, 1, 255, {0, 0, 255, 255}};
  const DepthViews views(photo, depth, Settings(2, 12, 0.5L), "photo", "depth");
  EXPECT_EQ(views.LargestShift(), 3);
  EXPECT_EQ(views.View(0), photo);
}

TEST(DepthViews, DefaultStrengthIsA200thOfTheWidth) {
  const Picture photo(640, 2);
  const DepthMap depth{640, 2, 255, std::vector<std::uint16_t>(1280, 255)};
  DepthViewSettings settings;
  const DepthViews views(photo, depth, settings, "photo", "depth");
  EXPECT_EQ(views.Strength(), Ext(3.2L));
  EXPECT_EQ(views.Count(), 8);
  EXPECT_EQ(views.LargestShift(), 6);  // Round(3.5 * 3.2 * 0.5) = Round(5.6)
}

struct BadCase {
  const char* name;
  std::int32_t photoWidth, depthWidth;
  DepthViewSettings settings;
  const char* message;
};

DepthViewSettings With(std::int32_t count, std::optional<Ext> strength, Ext focus) {
  DepthViewSettings s;
  s.Count = count;
  s.Strength = strength;
  s.Focus = focus;
  return s;
}

const BadCase kBadCases[] = {
    {"NoViews", 48, 48, With(0, 1, 0.5L), "View count 0 is outside 1 to 64"},
    {"SixtyFiveViews", 48, 48, With(65, 1, 0.5L), "View count 65 is outside 1 to 64"},
    {"FocusBelow0", 48, 48, With(8, 1, -0.25L), "Focus -0.25 is outside 0 to 1"},
    {"FocusAbove1", 48, 48, With(8, 1, 1.5L), "Focus 1.5 is outside 0 to 1"},
    {"NegativeStrength", 48, 48, With(8, -1, 0.5L), "Strength -1 is negative"},
    {"DepthMapNarrower", 48, 47, With(8, 1, 0.5L),
     "The depth map \"d.png\" is 47 x 3 pixels, but the photo \"p.jpg\" is 48 x 3: a depth map of another size "
     "must have the photo's proportions (within 1 %) to be scaled to it"},
    // Two views at focus 0.5 move by Round(S / 4): S = 190 gives Round(47.5) = 48, the width.
    {"ShiftOfTheWidth", 48, 48, With(2, 190, 0.5L),
     "Strength 190 moves pixels by the photo's width (48) or more, past the picture"},
    {"StrengthBeyondAnyPicture", 48, 48, With(3, 1e30L, 0.5L),
     "Strength 1e+30 moves pixels by the photo's width (48) or more, past the picture"},
};

class DepthViewsRefuse : public ::testing::TestWithParam<BadCase> {};

TEST_P(DepthViewsRefuse, WithAClearMessage) {
  const BadCase& c = GetParam();
  const Picture photo(c.photoWidth, 3);
  const DepthMap depth{c.depthWidth, 3, 255, std::vector<std::uint16_t>(static_cast<std::size_t>(c.depthWidth) * 3)};
  try {
    const DepthViews views(photo, depth, c.settings, "p.jpg", "d.png");
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthViewsRefuse, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DepthViews, LargestShiftJustBelowTheWidthIsAccepted) {
  const Picture photo(48, 3);
  const DepthMap depth{48, 3, 255, std::vector<std::uint16_t>(48 * 3, 255)};
  const DepthViews views(photo, depth, With(2, 189, 0.5L), "p", "d");  // Round(47.25) = 47
  EXPECT_EQ(views.LargestShift(), 47);
}

double MeanDifference(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.ByteCount(); ++i) sum += std::abs(int{a.Data()[i]} - int{b.Data()[i]});
  return sum / static_cast<double>(a.ByteCount());
}

TEST(DepthViews, RealCameraRowIsMadeFromItsMiddlePhotoAndDisparity) {
  // Five photos from five cameras in a row and the true disparity of the middle one, in
  // sixteenths of a pixel per camera step: with focus 0 and S = 255 / 16 a view's shift is the
  // disparity times the steps, so the made views must come close to the photos the other cameras
  // took, much closer than the middle photo itself is.
  const auto dir = test::SharedData() / "multiview-tsukuba-5views";
  if (test::SharedData().empty() || !std::filesystem::exists(dir)) GTEST_SKIP() << "no Tsukuba views";
  const auto photo = [&](int col) {
    Picture picture;
    LoadPhotoFile((dir / ("scene1.row3.col" + std::to_string(col) + ".png")).string(), picture);
    return picture;
  };
  const Picture middle = photo(3);
  const DepthMap disparity = LoadDepthMapFile((dir / "truedisp.row3.col3.png").string());
  const DepthViews views(middle, disparity, Settings(5, Ext(255) / 16, 0), "col3", "truedisp");
  for (int k = 0; k < 5; ++k) {
    if (k == 2) continue;
    const Picture real = photo(k + 1);
    const double made = MeanDifference(views.View(k), real), unmoved = MeanDifference(middle, real);
    // Measured: 8.1 and 5.6 against 29 and 21 for the outer and the inner views.
    EXPECT_LT(made, unmoved / 3) << "view " << k << ": the middle photo differs by " << unmoved;
  }
}

}  // namespace
}  // namespace vyrn
