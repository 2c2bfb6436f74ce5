#include "output/Rotate.h"

#include <gtest/gtest.h>

namespace vyrn {
namespace {

void SetPixel(Picture& p, int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  p.Row(y)[3 * x] = b;
  p.Row(y)[3 * x + 1] = g;
  p.Row(y)[3 * x + 2] = r;
}

// Pixel (x, y) of a W x H picture gets the number 1 + x + W * y in all three bytes, apart from a
// distinct blue so that the byte order is checked too.
Picture Numbered(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto n = static_cast<std::uint8_t>(1 + x + w * y);
      SetPixel(p, x, y, static_cast<std::uint8_t>(n + 100), n, n);
    }
  return p;
}

TEST(Rotate, SmallPictureTurnsCounterClockwise) {
  // 3 x 2 source     2 x 3 result
  //   1 2 3            3 6
  //   4 5 6            2 5
  //                    1 4
  const Picture r = RotateCounterClockwise(Numbered(3, 2));
  ASSERT_EQ(r.Width(), 2);
  ASSERT_EQ(r.Height(), 3);
  const int expected[3][2] = {{3, 6}, {2, 5}, {1, 4}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      const std::uint8_t* px = r.Row(y) + 3 * x;
      EXPECT_EQ(px[0], expected[y][x] + 100) << x << "," << y;
      EXPECT_EQ(px[1], expected[y][x]) << x << "," << y;
      EXPECT_EQ(px[2], expected[y][x]) << x << "," << y;
    }
}

TEST(Rotate, ScreenSizedPictureAndFourTurns) {
  Picture source(1280, 800);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1280; ++x)
      SetPixel(source, x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
               static_cast<std::uint8_t>(x >> 8 | (y >> 8) << 4));
  const Picture once = RotateCounterClockwise(source);
  ASSERT_EQ(once.Width(), 800);
  ASSERT_EQ(once.Height(), 1280);
  // (x = r, y = c) of the result is (x = 1279 - c, y = r) of the source.
  for (const auto& [r, c] : {std::pair{0, 0}, std::pair{799, 0}, std::pair{0, 1279}, std::pair{799, 1279},
                             std::pair{123, 456}}) {
    const std::uint8_t* got = once.Row(c) + 3 * r;
    const std::uint8_t* want = source.Row(r) + 3 * (1279 - c);
    EXPECT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << r << "," << c;
  }
  EXPECT_EQ(RotateCounterClockwise(RotateCounterClockwise(RotateCounterClockwise(once))), source);
}

TEST(Rotate, EmptyPictureSwapsItsSides) {
  const Picture r = RotateCounterClockwise(Picture(5, 0));
  EXPECT_EQ(r.Width(), 0);
  EXPECT_EQ(r.Height(), 5);
}

}  // namespace
}  // namespace vyrn
