/*
 * Checks the largest centred crop of a photo that has the output's proportions, and the errors
 * raised when a side is zero.
 */
#include "framing/CentredCrop.h"

#include <gtest/gtest.h>

#include "common/Error.h"

namespace vyrn {
namespace {

struct CropCase {
  std::int32_t w, h, W, H;
  FrameRect crop;
};

class CentredCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(CentredCrop, LargestRectangleWithTheOutputsProportions) {
  const CropCase c = GetParam();
  EXPECT_EQ(CentredCropInPhoto(c.w, c.h, c.W, c.H), c.crop);
}

// Worked through for the first case: 1600 * 800 / 1280 = 1000 rows are kept, and (1200 - 1000) / 2
// = 100 are left above. Margins ending in a half go to the even neighbour.
INSTANTIATE_TEST_SUITE_P(
    Photos, CentredCrop,
    ::testing::Values(CropCase{1600, 1200, 1280, 800, {0, 100, 1600, 1000}},  // narrower photo: full width
                      CropCase{640, 480, 1280, 800, {0, 40, 640, 400}},       // the bundled samples
                      CropCase{1920, 1080, 1280, 800, {96, 0, 1728, 1080}},   // wider photo: full height
                      CropCase{1280, 800, 1280, 800, {0, 0, 1280, 800}},      // same proportions
                      CropCase{3, 2, 1, 1, {0, 0, 2, 2}},                     // margin 0.5 rounds to 0
                      CropCase{5, 2, 1, 1, {2, 0, 2, 2}},                     // margin 1.5 rounds to 2
                      CropCase{384, 288, 1920, 1080, {0, 36, 384, 216}}));

TEST(CentredCrop, ZeroSidesGiveTheDivisionMessages) {
  // Returning a text when nothing is thrown makes a missing error fail the comparison.
  const auto message = [](auto&& f) {
    try {
      f();
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // 1280 / 0 and 0 / 0 are told apart: a non-zero number over zero, and a quotient with no value.
  EXPECT_EQ(message([] { CentredCropInPhoto(640, 480, 1280, 0); }), "Floating point division by zero");
  EXPECT_EQ(message([] { CentredCropInPhoto(0, 0, 1280, 800); }), "Invalid floating point operation");
}

}  // namespace
}  // namespace vyrn
