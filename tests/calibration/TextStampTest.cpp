#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "common/Picture.h"
#include "common/TextStamp.h"

using namespace vyrn;

namespace {

Picture White(int w, int h) {
  Picture p(w, h);
  p.Fill(255, 255, 255);
  return p;
}

struct InkBox {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // right, bottom inclusive
  int darkest = 255;
  bool Empty() const { return right < 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// Where a white picture was inked, and whether every inked pixel stayed grey (b = g = r).
InkBox FindInk(const Picture& p, bool* allGrey = nullptr) {
  InkBox box;
  if (allGrey) *allGrey = true;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const std::uint8_t* px = p.Row(y) + 3 * x;
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) continue;
      if (allGrey && (px[0] != px[1] || px[1] != px[2])) *allGrey = false;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      box.darkest = std::min<int>(box.darkest, px[0]);
    }
  return box;
}

}  // namespace

// Black text on white at the pattern's and the caption's sizes: ink starts at (x, y), stays
// within one line box, is anti-aliased grey with solid black stems, and scales with the size.
struct SizeCase {
  double points;
  int minInkHeight, maxInkHeight;  // "Vyrn" spans cap height to descender: about 0.95 em
};

class StampSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StampSize, InksAPlausibleBoxBelowAndRightOfTheOrigin) {
  const SizeCase c = GetParam();
  Picture p = White(300, 120);
  StampText(p, 20, 20, "Vyrn", c.points);
  bool grey = false;
  const InkBox ink = FindInk(p, &grey);
  ASSERT_FALSE(ink.Empty());
  const int em = static_cast<int>(c.points * 96 / 72 + 0.5);
  EXPECT_GE(ink.left, 20);
  EXPECT_LE(ink.left, 20 + em / 4);
  EXPECT_GE(ink.top, 20);
  EXPECT_LE(ink.top, 20 + em / 3);         // the V's top lies just below the ascender line
  EXPECT_LE(ink.bottom, 20 + em * 5 / 4);  // within the line box
  EXPECT_GE(ink.Height(), c.minInkHeight);
  EXPECT_LE(ink.Height(), c.maxInkHeight);
  EXPECT_GE(ink.Width(), em * 3 / 2);  // four glyphs
  EXPECT_LE(ink.Width(), em * 4);
  EXPECT_TRUE(grey);
  EXPECT_LT(ink.darkest, 40);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StampSize,
                         ::testing::Values(SizeCase{24, 24, 34}, SizeCase{10, 9, 15}));

TEST(StampText, UsesTheColourAndLeavesUninkedPixelsAlone) {
  Picture p(120, 60);  // black
  StampText(p, 5, 5, "Vyrn", 24, TextColour{200, 0, 0});
  int inked = 0;
  for (std::size_t k = 0; k < p.ByteCount(); k += 3) {
    EXPECT_EQ(p.Data()[k], 0);      // blue
    EXPECT_EQ(p.Data()[k + 1], 0);  // green
    EXPECT_LE(p.Data()[k + 2], 200);
    inked += p.Data()[k + 2] != 0;
  }
  EXPECT_GT(inked, 50);
}

// Clipping must show exactly the part of the text that falls inside the picture, wherever the
// origin lies: compare against the same text drawn whole on a larger canvas.
TEST(StampText, ClippedTextIsTheVisiblePartOfTheWholeText) {
  const struct {
    int x, y, w, h;
  } cases[] = {{-12, -9, 40, 30}, {25, 15, 40, 30}, {-2, -10, 1, 1}, {5, -20, 60, 7}};
  const int margin = 100;
  for (const auto& c : cases) {
    Picture whole = White(c.w + 2 * margin, c.h + 2 * margin);
    StampText(whole, c.x + margin, c.y + margin, "Vyrn", 24);
    Picture part = White(c.w, c.h);
    StampText(part, c.x, c.y, "Vyrn", 24);
    for (int y = 0; y < c.h; ++y)
      ASSERT_TRUE(std::equal(part.Row(y), part.Row(y) + part.RowBytes(),
                             whole.Row(y + margin) + 3 * margin))
          << "origin " << c.x << "," << c.y << " on " << c.w << "x" << c.h << ", row " << y;
  }
}

TEST(StampText, NothingChangesWhenNothingIsVisible) {
  const struct {
    int x, y;
    const char* text;
  } cases[] = {{10, 10, ""},       {200, 10, "Vyrn"},          {10, 200, "Vyrn"},
               {10, -60, "Vyrn"},  {INT_MIN, INT_MIN, "Vyrn"}, {INT_MAX, INT_MAX, "Vyrn"},
               {-2000, 10, "Vyrn"}};
  for (const auto& c : cases) {
    Picture p = White(100, 50);
    const Picture before = p;
    StampText(p, c.x, c.y, c.text, 24);
    EXPECT_TRUE(p == before) << c.x << "," << c.y << " '" << c.text << "'";
  }
  Picture empty;
  StampText(empty, 0, 0, "Vyrn", 24);
  EXPECT_TRUE(empty.Empty());
}

TEST(StampText, MalformedUtf8AndMissingGlyphsStillDrawSomething) {
  for (const char* text :
       {"\xff\xfe", "V\xc3", "\xe2\x82", "\xf4\x90\x80\x80", "Vyrn \xe5\xbc\x80\xe5\xa7\x8b"}) {
    Picture p = White(200, 50);
    StampText(p, 2, 2, text, 10);
    EXPECT_FALSE(FindInk(p).Empty())
        << "text of " << std::char_traits<char>::length(text) << " bytes";
  }
}

TEST(StampText, RefusesSizesOutsideTheSaneRange) {
  Picture p = White(10, 10);
  for (double points : {0.0, -3.0, 1e9})
    EXPECT_THROW(StampText(p, 0, 0, "V", points), Error) << points;
}

// The shared face is guarded: text drawn from many threads at once matches text drawn alone.
TEST(StampText, ConcurrentDrawsMatchASingleDraw) {
  Picture alone = White(160, 60);
  StampText(alone, 8, 8, "Vyrn", 24);
  std::vector<Picture> pictures(8, White(160, 60));
  std::vector<std::thread> threads;
  for (Picture& p : pictures)
    threads.emplace_back([&p] {
      for (int k = 0; k < 20; ++k) {
        Picture scratch = White(40, 20);
        StampText(scratch, 1, 1, "x", 10);  // other sizes in between must not leak into p
      }
      StampText(p, 8, 8, "Vyrn", 24);
    });
  for (std::thread& t : threads) t.join();
  for (const Picture& p : pictures) EXPECT_TRUE(p == alone);
}
