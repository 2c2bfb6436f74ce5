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
// also where the memory held other pixels before. Small pictures share the heap, large ones (from
// 2 MiB) have pages of their own, with a part of one large page at the end.
TEST(Picture, EveryWayToASizeButUnfilledIsBlack) {
  for (const std::int32_t side : {20, 1100}) {
    SCOPED_TRACE(side);
    const std::int32_t w = side * 2, h = side + 3;
    Picture p(w, h);
    p.Fill(7, 8, 9);
    p.ResetUnfilled(w, h);  // the same size keeps the memory, and with it the pixels
    EXPECT_EQ(p.Row(h - 1)[3 * w - 1], 9);
    p.ResetUnfilled(h, w);
    p.Fill(7, 8, 9);
    p.Reset(h, w);
    EXPECT_EQ(p, Picture(h, w));
    p = Picture::Unfilled(w, h);
    p.Fill(7, 8, 9);
    p.Resize(w + 2, h);
    EXPECT_EQ(p.Row(h - 1)[3 * (w + 1) + 2], 0);
    EXPECT_EQ(p.Row(h - 1)[3 * (w - 1) + 2], 9);
  }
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
