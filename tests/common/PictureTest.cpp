#include <gtest/gtest.h>

#include "common/Error.h"
#include "common/Picture.h"

using namespace vyrn;

TEST(Picture, ResizeKeepsTopLeftAndBlackensTheRest) {
  Picture p(3, 2);
  p.Fill(1, 2, 3);
  p.Resize(2, 3);
  ASSERT_EQ(p.Width(), 2);
  ASSERT_EQ(p.Height(), 3);
  EXPECT_EQ(p.Row(1)[5], 3);  // kept
  EXPECT_EQ(p.Row(2)[0], 0);  // new row
  p.Resize(0, 0);
  EXPECT_TRUE(p.Empty());
  EXPECT_EQ(p.ByteCount(), 0u);
}

// Only the pictures asked for unfilled may hold anything; every other way to a size is black,
// also where the memory held other pixels before.
TEST(Picture, EveryWayToASizeButUnfilledIsBlack) {
  Picture p(40, 30);
  p.Fill(7, 8, 9);
  p.ResetUnfilled(40, 30);  // the same size keeps the memory, and with it the pixels
  EXPECT_EQ(p.Row(29)[119], 9);
  p.ResetUnfilled(30, 40);
  p.Fill(7, 8, 9);
  p.Reset(30, 40);
  const Picture black(30, 40);
  EXPECT_EQ(p, black);
  p = Picture::Unfilled(10, 20);
  p.Fill(7, 8, 9);
  p.Resize(12, 20);
  EXPECT_EQ(p.Row(19)[3 * 11 + 2], 0);
  EXPECT_EQ(p.Row(19)[3 * 9 + 2], 9);
}

TEST(Picture, AbsurdSizesAreRefusedBeforeAllocation) {
  EXPECT_THROW(Picture(-1, 5), Error);
  EXPECT_THROW(Picture(100000, 100000), Error);
  EXPECT_THROW(Picture::Unfilled(-1, 5), Error);
  EXPECT_THROW(Picture::Unfilled(100000, 100000), Error);
  Picture p(4, 4);
  EXPECT_THROW(p.Resize(1 << 20, 1 << 20), Error);
  EXPECT_THROW(p.ResetUnfilled(1 << 20, 1 << 20), Error);
  EXPECT_EQ(p.Width(), 4);  // a refused resize leaves the picture as it was
}
