#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration/TestPattern.h"
#include "common/Arith.h"
#include "common/Error.h"

using namespace vyrn;

namespace {

using Bytes = std::vector<int>;

// vectors: 2 the widest the processor has, 1 AVX2 at most, 0 portable code.
PatternOptions Options(PatternPath path, int threads, bool brandText = true, int vectors = 2) {
  PatternOptions o;
  o.path = path;
  o.threads = threads;
  o.brandText = brandText;
  o.vector = vectors > 0;
  o.avx512 = vectors > 1;
  return o;
}

const char* VectorsName(int vectors) { return vectors == 2 ? "" : vectors == 1 ? ", AVX2 at most" : ", portable"; }

Bytes RowBytes(const Picture& p, int y) { return Bytes(p.Row(y), p.Row(y) + p.RowBytes()); }

// The message of the Error a call throws, or "" when it returns.
template <typename Fn>
std::string MessageOf(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Small pictures whose bytes are worked out by hand. Each row lists the stored bytes (blue, green,
// red per pixel). The brand text starts at (20, 20), so it never reaches these pictures.
struct ExactCase {
  const char* name;
  std::int32_t W, H;
  std::int16_t P;
  std::int64_t A;
  bool flip, hardEdge;
  std::vector<Bytes> rows;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class PatternBytes : public ::testing::TestWithParam<ExactCase> {};

TEST_P(PatternBytes, MatchTheHandWorkedValuesOnEveryPath) {
  const ExactCase& c = GetParam();
  const PatternOptions paths[] = {Options(PatternPath::Reference, 1), Options(PatternPath::Fast, 1),
                                  Options(PatternPath::Fast, 4)};
  for (const PatternOptions& o : paths) {
    const Picture p = BuildTestPattern(c.W, c.H, c.P, c.A, c.flip, c.hardEdge, o);
    ASSERT_EQ(p.Width(), c.W);
    ASSERT_EQ(p.Height(), c.H);
    for (int y = 0; y < c.H; ++y)
      EXPECT_EQ(RowBytes(p, y), c.rows[y])
          << "row " << y << (o.path == PatternPath::Fast ? " fast" : " reference");
  }
  const Picture plain = BuildTestPattern(c.W, c.H, c.P, c.A, c.flip, c.hardEdge);
  for (int y = 0; y < c.H; ++y)
    EXPECT_EQ(RowBytes(plain, y), c.rows[y]) << "row " << y << " default call";
}

// P = 8000, angle 5: ViewStep 66668, Phase +2500 per sub-pixel and +1500 per row. Row 1, sub-pixel
// 3: Phase 9000, EdgeDistance 6667 before lit band 1, Round(255 * 0.3333) = 85; sub-pixel 7 the
// mirror image, 170.
// P = 4000, angle 3: ViewStep 20000; with row term 1, sub-pixel 0 has Phase 5000 and sub-pixel 2
// Phase 15000, both exactly 10000 before their edge, so they keep their band colour (a blend
// would give the next band's colour in full); with flip, sub-pixel 1 is the one at 10000.
// P = 500, angle 5: ViewStep 4167 < 10000, so every sub-pixel is blended and the next colour lies
// two bands on. Row 0: band 7, next band 9, both lit: 255. Row 1: band 4, EdgeDistance 835, next
// band 7: Round(255 * 0.9165) = 234. Row 2: band 2, next band 4, both dark: 0. Taking the next
// colour from the neighbouring band instead would give 85, 234, 191.
// P = 640, A = 31619: ViewStep 10118; with flip, sub-pixel 2 has Phase 62500 and EdgeDistance
// exactly 0.75 * 10118 = 7588.5, which rounds to the even 7588: Round(255 * 0.2412) = 62 (61 if
// the tie went up).
// clang-format off
INSTANTIATE_TEST_SUITE_P(Examples, PatternBytes, ::testing::Values(
    //        name                      W  H  P     A      flip   hardEdge
    ExactCase{"Angle5",                 4, 2, 8000, 16667, false, false,
              {{0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0},
               {0, 0, 0, 255, 255, 85, 0, 170, 255, 85, 0, 0}}},
    ExactCase{"Angle5HardEdge",         4, 2, 8000, 16667, false, true,
              {{0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0},
               {0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0}}},
    ExactCase{"Angle5Flip",             4, 2, 8000, 16667, true,  false,
              {{0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0},
               {0, 0, 0, 255, 255, 85, 0, 170, 255, 85, 0, 0}}},
    ExactCase{"Angle5FlipHardEdge",     4, 2, 8000, 16667, true,  true,
              {{0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0},
               {0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0}}},
    ExactCase{"EdgeAtExactly10000",     1, 1, 4000, 10000, false, false, {{255, 255, 0}}},
    ExactCase{"EdgeAtExactly10000Flip", 1, 1, 4000, 10000, true,  false, {{255, 0, 0}}},
    ExactCase{"BlendEverywhere",        2, 3, 500,  16667, false, false,
              {Bytes(6, 255), Bytes(6, 234), Bytes(6, 0)}},
    ExactCase{"BlendEverywhereHardEdge", 2, 3, 500, 16667, false, true,
              {Bytes(6, 255), Bytes(6, 0), Bytes(6, 0)}},
    ExactCase{"EdgeDistanceTieToEven",  1, 1, 640,  31619, true,  false, {{62, 226, 0}}}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(TestPattern, ViewStepOfZeroFailsWithTheDivisionMessages) {
  const std::string byZero = "Floating point division by zero",
                    invalid = "Invalid floating point operation";
  const struct {
    std::int16_t P;
    std::int64_t A;
    bool flip;
    std::string message;
  } cases[] = {
      {8000, 0, false, byZero},  {8000, 0, true, invalid},  // row 0, sub-pixel 0: 0 / 0
      {500, 2, false, byZero},  // Round(500 / 2000 * 2) = Round(0.5) = 0
      {500, 1, true, invalid},   {12000, AngleValueFromText("0.0001"), false, byZero},
      {0, 16667, false, byZero},
  };
  for (const auto& c : cases)
    for (PatternPath path : {PatternPath::Reference, PatternPath::Fast})
      EXPECT_EQ(
          MessageOf([&] { BuildTestPattern(64, 48, c.P, c.A, c.flip, false, Options(path, 0)); }),
          c.message)
          << "P " << c.P << " A " << c.A << " flip " << c.flip;
}

TEST(TestPattern, RefusesBadInputBeforeDrawingAndGivesEmptyPicturesForZeroSizes) {
  for (const auto& [w, h] : {std::pair{-1, 10}, {10, -1}, {1 << 20, 1}, {100000, 100000}})
    EXPECT_THROW(BuildTestPattern(w, h, 12000, 16667, false, false), Error) << w << " x " << h;
  EXPECT_EQ(MessageOf([] { BuildTestPattern(8, 8, 12000, -16667, false, false); }),
            "Angle value -16667 is negative; the test pattern needs a positive angle");
  EXPECT_EQ(MessageOf([] { BuildTestPattern(8, 8, -500, 16667, false, false); }),
            "Matching value -500 is negative; the test pattern needs a positive matching value");
  for (const auto& [w, h] : {std::pair{0, 0}, {0, 7}, {7, 0}}) {
    const Picture p =
        BuildTestPattern(w, h, 12000, 0, true, false);  // no sub-pixel, so no division
    EXPECT_EQ(p.Width(), w);
    EXPECT_EQ(p.Height(), h);
    EXPECT_EQ(p.ByteCount(), 0u);
  }
}

TEST(TestPattern, BrandTextIsStampedOverThePatternNearTheTopLeft) {
  const Picture bare =
      BuildTestPattern(400, 200, 12000, 16667, false, false, Options(PatternPath::Fast, 0, false));
  const Picture branded = BuildTestPattern(400, 200, 12000, 16667, false, false);
  int inBox = 0;
  for (int y = 0; y < 200; ++y)
    for (int b = 0; b < 3 * 400; ++b) {
      const int x = b / 3;
      const std::uint8_t before = bare.Row(y)[b], after = branded.Row(y)[b];
      if (before == after) continue;
      ASSERT_TRUE(x >= 20 && x < 110 && y >= 20 && y < 65) << "changed at " << x << "," << y;
      EXPECT_LT(after, before) << "black ink only darkens, at " << x << "," << y;
      inBox += x < 80 && y < 50;
    }
  EXPECT_GT(inBox, 150);
}

// The fast path must give the reference bytes for every input, at every thread count: screens'
// matching values and angles, ties where the 80-bit rounding decides, tiny and huge angle values.
TEST(TestPattern, FastPathEqualsReferenceOverRandomInputs) {
  const std::int16_t screens[] = {10590, 11436, 8000,  12792, 12800, 13308, 13050, 13530, 15984,
                                  11520, 11586, 12870, 12000, 4000,  2000,  1000,  500,   32766};
  const char* angles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
  std::mt19937_64 rng(20240611);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int n = 0; n < 2400; ++n) {
    // Up to 300 wide or 200 high, at most 8000 pixels: the reference costs some 250 ns a sub-pixel.
    const std::int32_t W = static_cast<std::int32_t>(pick(1, 300));
    const std::int32_t H = static_cast<std::int32_t>(pick(1, std::min(200, 8000 / W)));
    std::int16_t P = pick(0, 1) ? screens[pick(0, std::size(screens) - 1)]
                                : static_cast<std::int16_t>(pick(500, 32766));
    std::int64_t A = AngleValueFromText(angles[pick(0, std::size(angles) - 1)]);
    switch (pick(0, 9)) {
      case 0:  // far beyond practical angles, up to where the exact integer path gives way
        A = static_cast<std::int64_t>(
            std::pow(10.0, std::uniform_real_distribution<double>(0, 13)(rng)));
        P = static_cast<std::int16_t>(pick(1, 2000));
        break;
      case 1:
        A = pick(0, 3);  // ViewStep 0 and 1
        break;
      default:
        break;
    }
    const bool flip = pick(0, 1), hardEdge = pick(0, 1);
    const auto build = [&](PatternPath path, int threads, int vectors) {
      Picture p;
      const std::string message = MessageOf(
          [&] { p = BuildTestPattern(W, H, P, A, flip, hardEdge, Options(path, threads, true, vectors)); });
      return std::pair{message, p};
    };
    const auto reference = build(PatternPath::Reference, 0, 2);
    // The vector scans and the portable one, and the rows shared among threads.
    for (const auto& [threads, vectors] :
         {std::pair{1, 2}, std::pair{1, 1}, std::pair{1, 0}, std::pair{static_cast<int>(pick(2, 7)), 2}}) {
      const auto fast = build(PatternPath::Fast, threads, vectors);
      ASSERT_EQ(fast.first, reference.first);
      ASSERT_TRUE(fast.second == reference.second)
          << W << " x " << H << ", P " << P << ", A " << A << ", flip " << flip << ", hard edge "
          << hardEdge << ", " << threads << " threads" << VectorsName(vectors);
    }
  }
}

// Every matching value the test screen steps through (500 to 32766 by 100, where exact ties in
// the Phase and the EdgeDistance and second bands at sums ending in 0 or 9999 recur on a fixed
// share of the sub-pixels), at every angle of the list, soft and hard, with and without flip; a
// wide short screen and a narrow tall one, for long rows and large row terms.
TEST(TestPattern, FastPathEqualsReferenceOnEveryTestScreenStep) {
  const char* angles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
  struct Shape { std::int32_t W, H; bool flip, hardEdge; };
  const Shape shapes[] = {{40, 6, false, false}, {40, 6, true, true}, {3, 90, false, false}, {3, 90, true, false}};
  std::vector<std::int16_t> ps;
  for (int P = 500; P <= 32700; P += 100) ps.push_back(static_cast<std::int16_t>(P));
  ps.push_back(32766);
  for (const std::int16_t P : ps)
    for (const char* angle : angles)
      for (const Shape& s : shapes) {
        const std::int64_t A = AngleValueFromText(angle);
        const Picture reference =
            BuildTestPattern(s.W, s.H, P, A, s.flip, s.hardEdge, Options(PatternPath::Reference, 1));
        for (const int vectors : {2, 1, 0})
          ASSERT_TRUE(BuildTestPattern(s.W, s.H, P, A, s.flip, s.hardEdge,
                                       Options(PatternPath::Fast, 1, true, vectors)) == reference)
              << "P " << P << ", angle " << angle << ", " << s.W << " x " << s.H << (s.flip ? ", flip" : "")
              << (s.hardEdge ? ", hard edge" : "") << VectorsName(vectors);
      }
}

TEST(TestPattern, FullScreensAreTheSameWhateverTheThreadCount) {
  const struct {
    std::int32_t W, H;
    std::int16_t P;
    const char* angle;
    bool flip;
  } screens[] = {{1280, 800, 12000, "5", false}, {1920, 1080, 10590, "4.5", true}};
  for (const auto& s : screens) {
    const std::int64_t A = AngleValueFromText(s.angle);
    const Picture reference =
        BuildTestPattern(s.W, s.H, s.P, A, s.flip, false, Options(PatternPath::Reference, 0));
    for (int threads : {1, 3, 0})
      EXPECT_TRUE(BuildTestPattern(s.W, s.H, s.P, A, s.flip, false,
                                   Options(PatternPath::Fast, threads)) == reference)
          << s.W << " x " << s.H << ", " << threads << " threads";
    for (const int vectors : {1, 0})
      EXPECT_TRUE(BuildTestPattern(s.W, s.H, s.P, A, s.flip, false, Options(PatternPath::Fast, 1, true, vectors)) ==
                  reference)
          << s.W << " x " << s.H << VectorsName(vectors);
  }
}
