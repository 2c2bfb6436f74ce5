// The fast path against the reference path over thousands of random merges: same strips, same
// output bytes, same progress, same error, at one thread and at several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "common/Arith.h"
#include "common/Error.h"
#include "common/PhaseRounding.h"
#include "EngineFixtures.h"
#include "interlace/EngineDetail.h"
#include "interlace/Interlace.h"

namespace vyrn {
namespace {


class RandomMerges {
 public:
  explicit RandomMerges(std::uint64_t seed) : rng_(seed) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::int64_t Int64(std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }

  // Mostly small sizes so that thousands of cases stay quick, a few of a few hundred.
  int Size(int small, int medium, int large) {
    const int roll = Int(1, 100);
    return roll <= 85 ? Int(0, small) : roll <= 97 ? Int(small + 1, medium) : Int(medium + 1, large);
  }

  std::int32_t MatchValue() {
    static const int kScale[] = {10590, 11436, 8000, 12792, 12800, 13308, 13050, 13530, 15984, 11520, 11586, 12870};
    return Chance(40) ? kScale[Int(0, 11)] : Int(500, 32766);
  }

  // AngleValue from the offered angles, from a random decimal angle, or now and then a huge one
  // that takes the phase beyond the integer path's range.
  std::int64_t Angle() {
    static const char* kAngles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
    const int roll = Int(1, 100);
    if (roll <= 60) return AngleValueFromText(kAngles[Int(0, 7)]);
    if (roll <= 92) {
      std::ostringstream text;
      text << Int(0, 20) << "." << Int(1, 999);
      return AngleValueFromText(text.str());
    }
    return Int64(std::int64_t{1} << 28, std::int64_t{1} << 46);
  }

  Picture Photo(int w, int h) {
    Picture p(w, h);
    for (std::size_t i = 0; i < p.ByteCount(); ++i) p.Data()[i] = static_cast<std::uint8_t>(rng_());
    return p;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(FastPath, GivesTheReferenceBytesOnRandomMerges) {
  RandomMerges random(20240601);
  for (int c = 0; c < 2400; ++c) {
    const int n = random.Int(1, 16);
    InterlaceParams params;
    params.W = random.Size(40, 150, 400);
    params.H = random.Size(24, 80, 200);
    params.P = random.MatchValue();
    params.A = random.Angle();
    params.Flip = random.Chance(50);
    params.HardEdge = random.Chance(25);
    params.CropWidth = random.Int(1, 60);
    params.CropHeight = random.Int(1, 40);
    params.CropLeft = random.Int(-10, 40);
    params.CropTop = random.Int(-10, 30);

    test::MemoryPhotos photos;
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) paths.push_back(photos.Add(random.Photo(random.Int(1, 64), random.Int(1, 48))));
    const PhotoLoader loader = photos.Loader();

    std::ostringstream what;
    what << "case " << c << ": N " << n << " W " << params.W << " H " << params.H << " P " << params.P << " A "
         << params.A << " flip " << params.Flip << " hard " << params.HardEdge << " crop " << params.CropLeft << ","
         << params.CropTop << " " << params.CropWidth << "x" << params.CropHeight;

    const test::Outcome reference = test::RunMerge(paths, params, loader, {EnginePath::Reference, 1});
    // One thread and several, with the vector instructions and with the portable code.
    for (const InterlaceOptions fastOptions : {InterlaceOptions{EnginePath::Fast, 1, true},
                                               InterlaceOptions{EnginePath::Fast, 3, true},
                                               InterlaceOptions{EnginePath::Fast, 2, false}}) {
      // The widest vectors on one thread, AVX2 at most on three.
      detail::LimitVectorWidth(fastOptions.Threads == 3 ? detail::VectorWidth::Avx2 : detail::VectorWidth::Avx512);
      const test::Outcome fast = test::RunMerge(paths, params, loader, fastOptions);
      detail::LimitVectorWidth(detail::VectorWidth::Avx512);
      const std::string how = what.str() + " threads " + std::to_string(fastOptions.Threads) +
                              (fastOptions.Vector ? " vector" : " portable");
      ASSERT_EQ(fast.error, reference.error) << how;
      ASSERT_EQ(fast.progress, reference.progress) << how;
      ASSERT_EQ(fast.strips, reference.strips) << how;
      ASSERT_EQ(fast.work, reference.work) << how;
    }
  }
}

// Every setting of the performance sweep (round matching values, the Angle list, 2 to 8 views),
// soft and hard edges, with and without flip: the settings where exact ties in the phase, in the
// edge distance and in the blended byte, and the second view's sums ending in 0 or 9999, recur on
// a fixed share of the sub-pixels. A wide, short picture and a narrow, tall one, so that both
// long rows and large row terms are reached.
TEST(FastPath, GivesTheReferenceBytesOnEverySweepSetting) {
  static const std::int32_t kPs[] = {500, 1000, 2000, 4000, 6000, 8000, 9000, 10000,
                                     12000, 16000, 20000, 24000, 30000, 32000, 10590, 12792};
  static const char* kAngles[] = {"3", "4", "4.5", "5", "6", "7", "8", "9"};
  struct Shape { int W, H; bool flip, hard; };
  // The narrow, tall shape reaches band binades from 10 on, where the 64-byte pass settles edge
  // ties by the place mod 625 and the binade's multiplier. The wider one reaches rows whose edge
  // ties differ between binades, where the AVX2 window pass settles them by the multiplier, on
  // (z = 0) ties with an odd lower neighbour among them.
  static const Shape kShapes[] = {{64, 6, false, false}, {64, 6, true, false}, {64, 6, false, true},
                                  {4, 160, false, false}, {24, 1080, false, false}, {160, 64, false, false}};
  RandomMerges random(5);
  for (const int n : {2, 3, 5, 8})
    for (const Shape& shape : kShapes) {
      std::vector<Picture> strips;
      for (int k = 0; k < n; ++k) strips.push_back(random.Photo(ComputeStripWidth(shape.W, n), shape.H));
      for (const std::int32_t P : kPs)
        for (const char* angle : kAngles) {
          InterlaceParams params;
          params.W = shape.W;
          params.H = shape.H;
          params.P = P;
          params.A = AngleValueFromText(angle);
          params.Flip = shape.flip;
          params.HardEdge = shape.hard;
          Picture reference, portable;
          MapSubPixels(strips, params, reference, {EnginePath::Reference, 1});
          MapSubPixels(strips, params, portable, {EnginePath::Fast, 1, false});
          const std::string how = "P " + std::to_string(P) + " angle " + angle + " N " + std::to_string(n) +
                                  " W " + std::to_string(shape.W) + " H " + std::to_string(shape.H) +
                                  (shape.flip ? " flip" : "") + (shape.hard ? " hard" : "");
          ASSERT_EQ(portable, reference) << how;
          // Every width this processor has, each held to its own passes.
          for (const detail::PassWidth& width : detail::PassWidths()) {
            if (!width.present) continue;
            Picture fast;
            detail::LimitVectorWidth(width.width);
            MapSubPixels(strips, params, fast, {EnginePath::Fast, 1, true});
            detail::LimitVectorWidth(detail::VectorWidth::Avx512);
            ASSERT_EQ(fast, reference) << how << " (" << width.name << ")";
          }
        }
    }
  // Which widths this run has checked, for the test summary (the suite's runner shows the file).
  const std::string line = "stage 3 against the literal chain, " + detail::PassWidthsLine();
  std::printf("%s\n", line.c_str());
  std::ofstream("stage3-widths.txt") << line << "\n";
}

// View counts at the ends of what the 64-byte pass takes (it picks views by byte compares, up to
// 64 and never past a byte, from windows that need N >= 2), at a round and an odd matching value, soft and hard.
TEST(FastPath, GivesTheReferenceBytesForFewAndManyViews) {
  RandomMerges random(11);
  for (const int n : {1, 2, 64, 65, 300})
    for (const std::int32_t P : {2000, 12792})
      for (const bool hard : {false, true}) {
        InterlaceParams params;
        params.W = 150;
        params.H = 40;
        params.P = P;
        params.A = AngleValueFromText("4.5");
        params.HardEdge = hard;
        std::vector<Picture> strips;
        for (int k = 0; k < n; ++k) strips.push_back(random.Photo(ComputeStripWidth(params.W, n), params.H));
        Picture reference, fast;
        MapSubPixels(strips, params, reference, {EnginePath::Reference, 1});
        MapSubPixels(strips, params, fast, {EnginePath::Fast, 1, true});
        ASSERT_EQ(fast, reference) << "N " << n << " P " << P << (hard ? " hard" : "");
      }
}

// Every blend whose exact sum is half-way with a weight that is not a multiple of 625, the
// rounding the chain's last steps decide: the fast path's answer (each weight's first ones
// evaluated, the rest from its table) against the step-by-step blend.
TEST(FastPath, GivesTheChainsHalfWayBytes) {
  int halfWays = 0;
  for (std::int64_t w = 1; w < 10000; ++w) {
    if (w % 625 == 0) continue;
    for (int c1 = 0; c1 < 256; ++c1)
      for (int c2 = 0; c2 < 256; ++c2) {
        if (((10000 - w) * c2 + w * c1) % 10000 != 5000) continue;
        ++halfWays;
        ASSERT_EQ(detail::HalfWayBlend(w, static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2)),
                  detail::BlendByte(w, static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2)))
            << "w " << w << " c1 " << c1 << " c2 " << c2;
      }
  }
  EXPECT_GT(halfWays, 200000);
}

// The AVX2 blends divide a sum by 10000 with one float multiply and the default rounding: for
// every sum a blend can reach, the nearest integer, half-way to even, as the integers give it.
TEST(FastPath, FloatProductRoundsEverySumAsTheIntegers) {
  for (std::int32_t s = 0; s <= 255 * 10000; ++s) {
    const std::int32_t q = s / 10000, rest = s % 10000;
    const std::int32_t exact = q + (rest > 5000 || (rest == 5000 && (q & 1)));
    ASSERT_EQ(std::lrint(static_cast<float>(s) * (1.0f / 10000)), exact) << "sum " << s;
  }
}

// An edge tie settled by its band binade's multiplier, against the side the place's residue z =
// (r mod 625) (2^(60 - b) mod 625) mod 625 names (on at 0, to even; above up to 312): every place,
// both parities of the lower neighbour, every binade. The rare sides (z = 0, and z = 312 with g
// odd, at the two tests' meeting) recur only in some rows of a few settings.
TEST(FastPath, SettlesEdgeTiesByThePlacesResidue) {
  for (int b = 0; b <= 60; ++b) {
    int c = 1;
    for (int k = 0; k < 60 - b; ++k) c = c * 2 % 625;
    for (int r = 0; r < 10000; ++r) {
      const int z = r % 625 * c % 625;
      for (const int g : {4, 7}) {
        const bool up = (z >= 1 && z <= 312) || (z == 0 && g % 2 == 1);
        ASSERT_EQ(detail::EdgeTieRoundsUp(r, g, b), up) << "r " << r << " g " << g << " binade " << b;
      }
    }
  }
}

// The places a merge's phases take, against every phase of a 640-pixel, 60-row corner of the
// merges of the bench sweep's settings: none outside the set, which at round settings is small.
TEST(FastPath, ReachedPlacesHoldEveryPhasesPlace) {
  for (const std::int32_t N : {2, 3, 5, 8})
    for (const std::int32_t P : {500, 1000, 2000, 4000, 6000, 9000, 10000, 12000, 10590, 12792})
      for (const char* angle : {"3", "4", "4.5", "5", "6", "7", "8", "9"}) {
        const std::int64_t A = AngleValueFromText(angle), V = ComputeViewStep(P, N, A);
        const std::vector<bool> reached = detail::ReachedPlaces(A, V);
        for (std::int64_t R = 0; R <= 60; ++R)
          for (std::int64_t J = 0; J < 3 * 640; ++J) {
            const std::int64_t f = phase::ExactPhase((J * A + R * 10000) * 10000, V);
            ASSERT_TRUE(reached[f % 10000]) << "P " << P << " angle " << angle << " N " << N << " J " << J;
          }
      }
  const auto count = [](const std::vector<bool>& r) { return std::count(r.begin(), r.end(), true); };
  EXPECT_EQ(count(detail::ReachedPlaces(AngleValueFromText("6"), 5000)), 1);  // P 2000, N 8
  EXPECT_EQ(count(detail::ReachedPlaces(AngleValueFromText("9"), 15000)), 3);  // P 4000, N 8
  EXPECT_EQ(count(detail::ReachedPlaces(AngleValueFromText("5"), 26651)), 10000);
}

// The literal path's inline chain against the checked steps (SubPixelPhase, BlendByte), sub-pixel
// by sub-pixel, up to phases beyond the 64-bit range, where both fail the same way.
TEST(LiteralChain, MatchesTheCheckedStepsSubPixelBySubPixel) {
  RandomMerges random(99);
  for (int c = 0; c < 20000; ++c) {
    const std::int32_t n = random.Int(1, 16), J = random.Int(0, 200000), R = random.Int(0, 5000);
    const std::int64_t A = random.Chance(90) ? random.Int64(1, 100000) : random.Int64(1, std::int64_t{1} << 62);
    const std::int64_t V = random.Chance(90) ? random.Int64(1, 2000000) : random.Int64(1, std::int64_t{1} << 45);
    const bool hard = random.Chance(20);
    const auto view = [&](std::int64_t v) { return static_cast<std::uint8_t>(37 * v + 11); };
    std::string checked, inlined;
    std::uint8_t a = 0, b = 0;
    try {
      a = detail::ReferenceByte(J, R, A, V, n, hard, view);
    } catch (const Error& e) {
      checked = e.what();
    }
    try {
      b = detail::LiteralChain(A, V, n, hard).Byte(J, R, view);
    } catch (const Error& e) {
      inlined = e.what();
    }
    ASSERT_EQ(inlined, checked) << "J " << J << " R " << R << " A " << A << " V " << V;
    ASSERT_EQ(b, a) << "J " << J << " R " << R << " A " << A << " V " << V << " N " << n;
  }
}

// Long rows at the edge of the integer path's range, each compared sub-pixel by sub-pixel.
TEST(FastPath, GivesTheReferenceBytesNearTheIntegerLimits) {
  RandomMerges random(77);
  for (int c = 0; c < 60; ++c) {
    const int n = random.Int(1, 16);
    InterlaceParams params;
    params.W = random.Int(200, 1500);
    params.H = random.Int(1, 4);
    params.P = random.Int(500, 32766);
    // J * A reaches about 2^47 on the right of the row, on either side of the limit.
    params.A = ((std::int64_t{1} << 47) / (3 * params.W)) * random.Int(50, 150) / 100;
    params.Flip = random.Chance(50);
    params.HardEdge = false;
    std::vector<Picture> strips;
    for (int k = 0; k < n; ++k) strips.push_back(random.Photo(ComputeStripWidth(params.W, n), params.H));
    Picture reference, fast, portable;
    MapSubPixels(strips, params, reference, {EnginePath::Reference, 1});
    MapSubPixels(strips, params, fast, {EnginePath::Fast, 2});
    MapSubPixels(strips, params, portable, {EnginePath::Fast, 1, false});
    ASSERT_EQ(fast, reference) << "case " << c << " W " << params.W << " N " << n << " P " << params.P << " A "
                               << params.A;
    ASSERT_EQ(portable, reference) << "case " << c;
  }
}

// The report line names every width, those the processor lacks with the instructions they need.
TEST(FastPath, NamesTheWidthsRunAndThoseTheProcessorLacks) {
  using detail::VectorWidth;
  EXPECT_EQ(detail::PassWidthsLine({{VectorWidth::Portable, "portable", "", true},
                                    {VectorWidth::Avx2, "AVX2 (32 bytes)", "AVX2", true},
                                    {VectorWidth::Avx512, "AVX-512 (64 bytes)", "AVX-512 VBMI", false}}),
            "widths run: portable, AVX2 (32 bytes); not tested: AVX-512 (64 bytes) (no AVX-512 VBMI here)");
  std::vector<detail::PassWidth> all = detail::PassWidths();
  for (detail::PassWidth& w : all) w.present = true;
  EXPECT_EQ(detail::PassWidthsLine(all),
            "widths run: portable, AVX2 (32 bytes), AVX-512 (64 bytes); not tested: none");
}

// A phase tie settled by its run's constants, against the side PhaseTieSideOfScale names for the
// run's exponents: every place below 20000 (both parities of the lower neighbour) and the scale of
// every run a phase below 2^62 can fall in, so both bounds of both windows are met.
TEST(FastPath, SettlesPhaseTiesByTheRunsScale) {
  std::vector<std::pair<int, std::int32_t>> scales;
  for (int high = 0; high < 62; ++high)
    for (const std::int64_t t : {std::int64_t{1} << high, (std::int64_t{2} << high) - 1}) {
      const phase::PhaseTieScale s = phase::PhaseTieScaleOf(t | 1);
      if (std::find(scales.begin(), scales.end(), std::make_pair(s.gap, s.c)) == scales.end())
        scales.emplace_back(s.gap, s.c);
    }
  ASSERT_GT(scales.size(), 60u);
  for (const auto& [gap, c] : scales) {
    phase::PhaseTieScale s;
    s.gap = gap;
    s.c = c;
    for (std::int32_t r = 0; r < 20000; ++r) {
      const phase::TieSide side = phase::PhaseTieSideOfScale(2 * std::int64_t{r} + 1, s);
      const bool up = side == phase::TieSide::Above || (side == phase::TieSide::On && (r & 1));
      ASSERT_EQ(detail::PhaseTieRoundsUp(r, s), up) << "r " << r << " gap " << gap << " c " << c;
    }
  }
}

// The first sub-pixel of a row whose phase reaches F, against every sub-pixel's phase L(J) =
// floor((2n + V - 1) / 2V), n = (J A + R 10^4) 10^4: a tie at F - 1/2 (n = V (F - 1/2)) has the
// lower neighbour F - 1 and is not counted. The first cases put such a tie on J = 3, 89 and 101.
TEST(FastPath, FindsTheFirstSubPixelOfAPhase) {
  struct Case {
    std::int64_t A, V;
    std::int32_t R;
    std::int64_t F;
  };
  std::vector<Case> cases = {{1, 20000, 0, 2}, {23, 20000, 0, 1024}, {99, 20000, 1, 10000}};
  for (const std::int64_t A : {1, 7, 10000, 16667})
    for (const std::int64_t V : {2, 3, 20000, 26475, 66668})
      for (const std::int32_t R : {0, 1, 7})
        for (const std::int64_t F : {0, 1, 2, 5, 312, 1024, 1250, 40000}) cases.push_back({A, V, R, F});
  constexpr std::int32_t kCount = 400;
  for (const Case& c : cases) {
    detail::MapJob job;
    job.A = c.A;
    job.ViewStep = c.V;
    std::int32_t first = kCount;
    for (std::int32_t J = 0; J < kCount && first == kCount; ++J) {
      const __int128 n = (__int128{J} * c.A + __int128{c.R} * 10000) * 10000;
      if ((2 * n + c.V - 1) / (2 * c.V) >= c.F) first = J;
    }
    ASSERT_EQ(detail::FirstJWithPhase(job, c.R, c.F, kCount), first)
        << "A " << c.A << " V " << c.V << " R " << c.R << " F " << c.F;
  }
}

// Rows with a phase tie one half below a bound where the row is cut (a power of two, 312 and
// 625 times a power of two for the tie runs, a band binade's start), each width against the
// literal chain.
TEST(FastPath, GivesTheReferenceBytesAtATieHalfBelowABound) {
  // ViewStep 20000 puts a tie at F - 1/2 where J A + R 10^4 = 2F - 1.
  struct Case {
    std::int64_t A;
    std::int64_t F;
  };
  const Case kCases[] = {{23, 1024}, {89, 1024}, {3, 1250}, {49, 1250}, {7, 312}, {89, 312}, {99, 10000}};
  RandomMerges random(31);
  for (const Case& c : kCases)
    for (const int n : {2, 3, 8})
      for (const bool hard : {false, true}) {
        detail::MapJob job;
        job.W = 300;
        job.H = 3;
        job.N = n;
        job.A = c.A;
        job.ViewStep = 20000;
        job.Flip = true;  // row terms 0, 1, 2
        job.HardEdge = hard;
        std::vector<Picture> strips;
        for (int k = 0; k < n; ++k) strips.push_back(random.Photo(ComputeStripWidth(job.W, n), job.H));
        Picture reference(job.W, job.H);
        for (std::int32_t y = 0; y < job.H; ++y) detail::LiteralRow(job, strips, y, reference.Row(y));
        for (const detail::PassWidth& width : detail::PassWidths()) {
          if (!width.present) continue;
          Picture fast(job.W, job.H);
          detail::LimitVectorWidth(width.width);
          detail::MapFromStrips(job, strips, 1, true, fast);
          detail::LimitVectorWidth(detail::VectorWidth::Avx512);
          ASSERT_EQ(fast, reference) << "A " << c.A << " F " << c.F << " N " << n << (hard ? " hard" : "") << " ("
                                     << width.name << ")";
        }
      }
}

// A weight that is a multiple of 625 never reaches the half-way tables in a merge (its half-way
// sums round to even exactly), but asked often enough each builds one: 5000 has a class of 256
// differences, the most of any weight.
TEST(FastPath, GivesTheHalfWayBytesOfRoundWeightsToo) {
  for (std::int64_t w = 625; w < 10000; w += 625)
    for (int round = 0; round < 2; ++round)  // the first ones step by step, then from the table
      for (int c1 = 0; c1 < 256; ++c1)
        for (int c2 = 0; c2 < 256; ++c2) {
          if (((10000 - w) * c2 + w * c1) % 10000 != 5000) continue;
          ASSERT_EQ(detail::HalfWayBlend(w, static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2)),
                    detail::BlendByte(w, static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2)))
              << "w " << w << " c1 " << c1 << " c2 " << c2;
        }
}

}  // namespace
}  // namespace vyrn
