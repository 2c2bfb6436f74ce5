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

TEST(Picture, AbsurdSizesAreRefusedBeforeAllocation) {
  EXPECT_THROW(Picture(-1, 5), Error);
  EXPECT_THROW(Picture(100000, 100000), Error);
  Picture p(4, 4);
  EXPECT_THROW(p.Resize(1 << 20, 1 << 20), Error);
  EXPECT_EQ(p.Width(), 4);  // a refused resize leaves the picture as it was
}
