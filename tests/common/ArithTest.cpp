#include <gtest/gtest.h>

#include "common/Arith.h"
#include "common/Error.h"
#include "common/PhaseRounding.h"

#include <cmath>
#include <random>
#include <vector>

using namespace vyrn;

namespace {
// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string temporaries.
std::string Quoted(const char* text, const char* rest) {
  std::string s = "'";
  s += text;
  s += rest;
  return s;
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(Arith, RoundTiesToEvenTruncFrac) {
  EXPECT_EQ(Round(12.5L), 12);
  EXPECT_EQ(Round(37.5L), 38);
  EXPECT_EQ(Round(8.5L), 8);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(-3.5L), -4);
  EXPECT_EQ(Round(2.4999999L), 2);
  EXPECT_EQ(Trunc(-7.9L), -7);
  EXPECT_EQ(Trunc(7.9L), 7);
  EXPECT_EQ(Frac(-1.25L), -0.25L);
  EXPECT_EQ(Frac(3.75L), 0.75L);
  EXPECT_EQ(MessageOf([] { Round(1e30L); }), "Invalid floating point operation");
}

TEST(Arith, CheckedDivisionAndRemainder) {
  EXPECT_EQ(Div(1, 4), 0.25L);
  EXPECT_EQ(MessageOf([] { Div(5, 0); }), "Floating point division by zero");
  EXPECT_EQ(MessageOf([] { Div(-5, 0); }), "Floating point division by zero");
  EXPECT_EQ(MessageOf([] { Div(0, 0); }), "Invalid floating point operation");
  EXPECT_EQ(Mod(-7, 4), -3);
  EXPECT_EQ(Mod(7, -4), 3);
  EXPECT_EQ(Mod(INT64_MIN, -1), 0);
}

TEST(Arith, ParseIntAcceptsDecimalIntegersOnly) {
  EXPECT_EQ(ParseInt("1280"), 1280);
  EXPECT_EQ(ParseInt(" -640"), -640);
  EXPECT_EQ(ParseInt("+7 "), 7);
  EXPECT_EQ(ParseInt("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt("-2147483648"), INT32_MIN);
  for (const char* bad : {"", "abc", "12.5", "1 2", "2147483648", "-", "0x10", "1e3"})
    EXPECT_EQ(MessageOf([&] { ParseInt(bad); }), Quoted(bad, "' is not a valid integer value"));
}

TEST(Arith, ParseFloatAndAngleValues) {
  EXPECT_EQ(ParseFloat("4.5"), 4.5L);
  EXPECT_EQ(ParseFloat(".5"), 0.5L);
  EXPECT_EQ(ParseFloat("1e2"), 100.0L);
  for (const char* bad : {"", "abc", "4,5", ".", "1e", "5x"})
    EXPECT_EQ(MessageOf([&] { ParseFloat(bad); }), Quoted(bad, "' is not a valid floating point value"));
  const std::pair<const char*, std::int64_t> angles[] = {{"3", 10000}, {"4", 13333},   {"4.5", 15000},
                                                         {"5", 16667}, {"6", 20000},   {"7", 23333},
                                                         {"8", 26667}, {"9", 30000}};
  for (const auto& [text, value] : angles) EXPECT_EQ(AngleValueFromText(text), value) << text;
}

// The side of an edge-distance tie, by the set-up's steps and by integers alone, against the
// chain's own steps (a division for the tie, Trunc by the rounding mode) at every tie of round
// ViewSteps and of 200 random ones up to 2^40, and every binade a band can reach.
TEST(Arith, EdgeTieSideIsTheChainsSide) {
  using phase::TieSide;
  std::vector<std::int64_t> views = {2, 8, 1250, 2000, 6250, 12800, 20000, 31250, 160000, 1000000, 123456790};
  std::mt19937_64 rng(11);
  for (int k = 0; k < 200; ++k) views.push_back(1 + static_cast<std::int64_t>(rng() % (std::uint64_t{1} << (4 + k % 36))));
  int ties = 0;
  for (const std::int64_t V : views) {
    for (std::int64_t r = 0; r < 10000; ++r) {
      if ((10000 - r) * V % 10000 != 5000) continue;
      ++ties;
      phase::TieSide byResidue[51];
      phase::EdgeTieSidesOfResidue(r, V, 51, byResidue);
      for (int binade = 0; binade <= 50; ++binade) {  // bands below 2^49
        const std::int64_t f = (binade == 0 ? 0 : (std::int64_t{1} << (binade - 1)) * 10000) + r;
        const Ext views = Ext(f) / 10000;
        const Ext y = (1 - (views - std::truncl(views))) * Ext(V);
        const Ext tie = Ext((10000 - r) * V) / 10000;
        const TieSide chain = y < tie ? TieSide::Below : y > tie ? TieSide::Above : TieSide::On;
        ASSERT_EQ(phase::EdgeTieSide(r, binade, V), chain) << "V " << V << ", r " << r << ", binade " << binade;
        ASSERT_EQ(byResidue[binade], chain) << "V " << V << ", r " << r << ", binade " << binade;
      }
    }
  }
  EXPECT_GT(ties, 3000);
}

// The side of a phase tie t from its residue and exponents, against PhaseTieSide (the chain's own
// steps, once per key of t mod 625, t's exponent and the gap to that of t / 625): every key, at
// both ends of the range of t where it holds, and every t below 20000.
TEST(Arith, PhaseTieSideOfScaleIsTheChainsSide) {
  const auto check = [](std::int64_t t) {
    ASSERT_EQ(phase::PhaseTieSideOfScale(t, phase::PhaseTieScaleOf(t)), phase::PhaseTieSide(t)) << "t " << t;
  };
  for (std::int64_t t = 1; t < 20000; t += 2) check(t);
  for (int high = 0; high < 62; ++high) {
    // t in [2^high, 2^(high + 1)), cut where t / 625 reaches a power of two.
    const std::int64_t lo = std::int64_t{1} << high, hi = std::int64_t{1} << (high + 1);
    std::vector<std::int64_t> cuts = {lo, hi};
    for (int e = 0; e < 62 - 9; ++e)
      if ((std::int64_t{625} << e) > lo && (std::int64_t{625} << e) < hi) cuts.insert(cuts.begin() + 1, std::int64_t{625} << e);
    for (std::size_t part = 0; part + 1 < cuts.size(); ++part)
      for (std::int64_t residue = 1; residue < 1250; residue += 2) {  // t odd: t mod 1250 odd
        const std::int64_t first = cuts[part] + ((residue - cuts[part] % 1250) % 1250 + 1250) % 1250;
        if (first >= cuts[part + 1]) continue;
        check(first);
        check(first + (cuts[part + 1] - 1 - first) / 1250 * 1250);
      }
  }
}
