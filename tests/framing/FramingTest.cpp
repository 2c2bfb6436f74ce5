#include "framing/Framing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <utility>

#include "common/Error.h"

namespace vyrn {

void PrintTo(const FrameRect& r, std::ostream* os) {
  *os << r.Left << ", " << r.Top << ", " << r.Width << " x " << r.Height;
}
void PrintTo(const PhotoFit& f, std::ostream* os) {
  *os << f.DisplayScale << " (" << f.OffsetX << ", " << f.OffsetY << ")";
}

namespace {

// One import as the window does it: fit the first photo, lay the frame for the output size, take
// the crop back from the frame.
struct FramingCase {
  const char* name;
  std::int32_t IW, IH, w, h, W, H;
  PhotoFit fit;
  FrameRect frame;
  FrameRect crop;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, FitFrameAndCrop) {
  const FramingCase& c = GetParam();
  const PhotoFit fit = FitPhotoToView(c.w, c.h, c.IW, c.IH);
  EXPECT_EQ(fit, c.fit);
  const FrameRect frame = PlaceCropFrame(c.w, c.h, c.W, c.H, fit, 0, 0);
  EXPECT_EQ(frame, c.frame);
  const FrameRect crop = CropFromFrame(frame, fit);
  EXPECT_EQ(crop, c.crop);
}

// 675 x 669 is the photo view at the window's design size.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        // View taller than the photo: width branch of the fit, width branch of the frame.
        FramingCase{"Photo4x3", 675, 669, 1600, 1200, 1280, 800, {23704, 0, 81}, {0, 123, 675, 422},
                    {0, 100, 1600, 1000}},
        // Wide photo: the frame takes the fitted photo's full height and is centred across.
        FramingCase{"Photo16x9", 675, 669, 1920, 1080, 1280, 800, {28444, 0, 145},
                    {34, 145, 608, 380}, {97, 0, 1729, 1081}},
        // Photo with the output's proportions: the frame covers it to within a pixel.
        FramingCase{"PhotoLikeOutput", 675, 669, 1280, 800, 1280, 800, {18963, 0, 124},
                    {0, 124, 675, 422}, {0, 0, 1280, 800}},
        // The preset matching the photo gives a frame one pixel wider than the fitted photo.
        FramingCase{"Preset1920x1080", 675, 669, 1920, 1080, 1920, 1080, {28444, 0, 145},
                    {0, 145, 676, 380}, {0, 0, 1923, 1081}},
        FramingCase{"Preset1024x768", 675, 669, 1920, 1080, 1024, 768, {28444, 0, 145},
                    {84, 145, 507, 380}, {239, 0, 1442, 1081}},
        // View relatively wider than the photo: height branch of the fit.
        FramingCase{"WideView", 1000, 500, 1600, 1200, 1280, 800, {24000, 167, 0},
                    {167, 42, 667, 417}, {0, 101, 1601, 1001}},
        // Equal proportions take the second branch: no margins at all.
        FramingCase{"EqualProportions", 800, 600, 1600, 1200, 1280, 800, {20000, 0, 0},
                    {0, 50, 800, 500}, {0, 100, 1600, 1000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Framing, FrameFollowsThePhotoViewPlace) {
  const PhotoFit fit = FitPhotoToView(1600, 1200, 675, 669);
  EXPECT_EQ(PlaceCropFrame(1600, 1200, 1280, 800, fit, 10, 20), (FrameRect{10, 143, 675, 422}));
}

// The divisions of the frame placement, in the order they run: the photo's proportions first.
struct FailureCase {
  const char* name;
  std::int32_t w, h, W, H;
  const char* message;
};

class FrameFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FrameFailure, Message) {
  const FailureCase& c = GetParam();
  const PhotoFit fit{23704, 0, 81};
  try {
    PlaceCropFrame(c.w, c.h, c.W, c.H, fit, 0, 0);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameFailure,
    ::testing::Values(FailureCase{"OutputHeight0", 1600, 1200, 1280, 0, msg::kDivisionByZero},
                      FailureCase{"OutputSize0", 1600, 1200, 0, 0, msg::kInvalidOperation},
                      // Listed photos whose first one never loaded: the photo size is 0 x 0.
                      FailureCase{"NoPhotoLoaded", 0, 0, 1280, 800, msg::kInvalidOperation}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Framing, FitOfAnEmptyViewOrPhotoFails) {
  EXPECT_THROW(FitPhotoToView(1600, 1200, 0, 0), Error);
  EXPECT_THROW(FitPhotoToView(0, 0, 675, 669), Error);
}

TEST(Framing, CropTakesPlacesLeftOfTheFittedPhotoAsNegative) {
  // A frame dragged left of the photo reaches outside it; the merge crops from there all the same.
  EXPECT_EQ(CropFromFrame({-10, 81, 100, 100}, {23704, 0, 81}), (FrameRect{-24, 0, 237, 237}));
}

TEST(Framing, FrameFromCropMarksTheSamePhotoPixels) {
  const PhotoFit fit{23704, 0, 81};
  EXPECT_EQ(FrameFromCrop({0, 100, 1600, 1000}, fit, 0, 0), (FrameRect{0, 123, 675, 422}));
  EXPECT_EQ(FrameFromCrop({-24, 0, 237, 237}, fit, 5, 7), (FrameRect{-10 + 5, 81 + 7, 100, 100}));
  // Into views of other sizes and back: the crop comes back to within one view pixel's worth.
  const FrameRect crop{123, -45, 777, 555};
  for (const auto& [IW, IH] : {std::pair{675, 669}, {1366, 650}, {200, 900}, {3000, 2000}}) {
    const PhotoFit f = FitPhotoToView(1600, 1200, IW, IH);
    const FrameRect back = CropFromFrame(FrameFromCrop(crop, f, 0, 0), f);
    const int slack = static_cast<int>(f.DisplayScale / 10000) + 1;
    EXPECT_LE(std::abs(back.Left - crop.Left), slack) << IW << " x " << IH;
    EXPECT_LE(std::abs(back.Top - crop.Top), slack) << IW << " x " << IH;
    EXPECT_LE(std::abs(back.Width - crop.Width), slack) << IW << " x " << IH;
    EXPECT_LE(std::abs(back.Height - crop.Height), slack) << IW << " x " << IH;
  }
  EXPECT_THROW(FrameFromCrop(crop, PhotoFit{}, 0, 0), Error);
}

TEST(Framing, WidthRule) {
  struct Case {
    const char* width;
    std::int64_t aspect;
    std::optional<std::string> height;
  };
  const Case cases[] = {
      {"1280", 13333, "960"}, {"-640", 13333, "-480"}, {"0", 13333, "0"}, {"1920", 17778, "1080"},
      {" 1280 ", 13333, "960"},
      {"1280", 0, std::nullopt},  // before the first import nothing happens
      {"", 13333, std::nullopt},  // an emptied box leaves the height alone
      {"abc", 0, std::nullopt},   // nothing is parsed before the first import
  };
  for (const Case& c : cases) EXPECT_EQ(HeightForWidth(c.width, c.aspect), c.height) << c.width;
}

TEST(Framing, WidthRuleRejectsTextThatIsNotAnInteger) {
  for (const char* text : {"abc", "12a", "-", "1.5"}) {
    try {
      HeightForWidth(text, 13333);
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), msg::NotValidInteger(text));
    }
  }
}

TEST(Framing, PresetTable) {
  ASSERT_EQ(PresetTexts(0), std::make_pair(std::string("640"), std::string("480")));
  ASSERT_EQ(PresetTexts(7), std::make_pair(std::string("1920"), std::string("1080")));
  ASSERT_EQ(PresetTexts(8), std::make_pair(std::string("1920"), std::string("1200")));
  EXPECT_FALSE(PresetTexts(-1));
  EXPECT_FALSE(PresetTexts(9));
  for (const SizePreset& p : kSizePresets)
    EXPECT_EQ(std::string(p.Label), std::string(p.Width) + " x " + p.Height);
}

TEST(Framing, TypedOutputSize) {
  using Size = std::optional<std::pair<std::int32_t, std::int32_t>>;
  const struct {
    const char* text;
    Size size;
  } cases[] = {
      {"1366 x 768", std::make_pair(1366, 768)}, {"1366x768", std::make_pair(1366, 768)},
      {" 1366 X 768 ", std::make_pair(1366, 768)}, {"2147483647x1", std::make_pair(2147483647, 1)},
      {"2147483648x1", std::nullopt}, {"99999999999x1", std::nullopt}, {"0x768", std::nullopt},
      {"-1366x768", std::nullopt}, {"1366x", std::nullopt}, {"x768", std::nullopt}, {"1366 by 768", std::nullopt},
      {"1366x768x2", std::nullopt}, {"13 66x768", std::nullopt}, {"1366.5x768", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseOutputSize(c.text), c.size) << '"' << c.text << '"';
}

// Photo 1600 x 1200 in a 675 x 669 view (DisplayScale 23704, offsets 0, 81): the photo spans
// 675 x 506.2 view pixels from 0, 81; a 1280 x 800 frame is 675 x 422.
TEST(Framing, ReshapeKeepsTheCentreAndFitsThePhoto) {
  const PhotoFit fit = FitPhotoToView(1600, 1200, 675, 669);
  const FrameRect placed = PlaceCropFrame(1600, 1200, 1280, 800, fit, 0, 0);
  const struct {
    const char* name;
    FrameRect frame;
    std::int32_t W, H;
    FrameRect expected;
  } cases[] = {
      // Centred to within a pixel: exactly where the placement for the new size goes.
      {"centred", placed, 1366, 768, PlaceCropFrame(1600, 1200, 1366, 768, fit, 0, 0)},
      {"a pixel off the centre", {1, 124, 675, 422}, 1920, 1200, PlaceCropFrame(1600, 1200, 1920, 1200, fit, 0, 0)},
      // Room for the full size about the centre: it keeps its centre (0 + 337.5, 100 + 211).
      {"lower, narrower output", {0, 100, 675, 422}, 1366, 768, {0, 121, 675, 380}},
      // 4:3 needs 506 rows, but the centre is 230 rows below the top: 613 x 460, centred there.
      {"near the top, taller output", {0, 100, 675, 422}, 1024, 768, {31, 81, 613, 460}},
      // Dragged off the photo: placed as for a new size.
      {"off the photo", {700, 900, 675, 422}, 1366, 768, PlaceCropFrame(1600, 1200, 1366, 768, fit, 0, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReshapeCropFrame(c.frame, 1600, 1200, c.W, c.H, fit, 0, 0), c.expected) << c.name;
}

}  // namespace
}  // namespace vyrn
