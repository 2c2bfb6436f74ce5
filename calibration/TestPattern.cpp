#include "calibration/TestPattern.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VYRN_PATTERN_WIDE 1
#endif

#include "common/Arith.h"
#include "common/Error.h"
#include "common/PhaseRounding.h"
#include "common/TextStamp.h"

namespace vyrn {
namespace {

// The slanted phase. Sub-pixel i of a row with row term r sits at u = i * A + r * 10000 phase
// units across the lens sheet; one band (one of the two views) is ViewStep units long, and
// Phase = Round(u / ViewStep * 10000) is the position in 1/10000 of a band. Odd bands are lit.
// Example: P = 8000, A = 16667 (angle 5) gives ViewStep = Round(8 / 2 * 16667) = 66668; sub-pixel
// 3 of the row with r = 1 has u = 60001, Phase 9000, so it lies in dark band 0, EdgeDistance =
// Round(0.1 * 66668) = 6667 units before the lit band 1, and it is blended to Round(255 * 0.3333)
// = 85.
struct Geometry {
  std::int64_t A = 0;
  std::int64_t viewStep = 0;
  bool hardEdge = false;
};

std::uint8_t StoreByte(std::int64_t value) { return static_cast<std::uint8_t>(value); }

// The softened value of a sub-pixel EdgeDistance units before its band edge. It depends on
// nothing else, which lets the fast path tabulate it with this very code.
std::uint8_t BlendValue(std::int64_t bandColour, std::int64_t nextColour, std::int64_t edgeDistance) {
  const Ext w = Frac(static_cast<Ext>(edgeDistance) / 10000);
  const Ext rest = 1 - Frac(static_cast<Ext>(edgeDistance) / 10000);
  return StoreByte(Round(bandColour * w + nextColour * rest));
}

// Sub-pixel i of a row with row term r, every step in 80-bit long double in the order written:
// first its Phase, then the byte, which depends on the Phase alone.
std::int64_t ReferencePhase(std::int64_t i, std::int32_t r, const Geometry& g) {
  const Ext u = static_cast<Ext>(i) * static_cast<Ext>(g.A) + static_cast<Ext>(r) * 10000;
  return Round(Div(u, static_cast<Ext>(g.viewStep)) * 10000);
}

std::uint8_t ReferenceByte(std::int64_t phase, const Geometry& g) {
  const Ext viewStep = static_cast<Ext>(g.viewStep);
  const Ext q = static_cast<Ext>(phase) / 10000;
  const std::int64_t bandColour = Mod(Trunc(q), 2) * 255;
  const std::int64_t edgeDistance = Round((1 - Frac(q)) * viewStep);
  if (g.hardEdge || edgeDistance >= 10000) return StoreByte(bandColour);
  const std::int64_t nextColour =
      Mod(Trunc((1 / viewStep * 100000000 + static_cast<Ext>(phase)) / 10000), 2) * 255;
  return BlendValue(bandColour, nextColour, edgeDistance);
}

std::uint8_t ReferenceSubPixel(std::int64_t i, std::int32_t r, const Geometry& g) {
  return ReferenceByte(ReferencePhase(i, r, g), g);
}

// A row of the reference: the steps of ReferencePhase, ReferenceByte and BlendValue inline,
// Round, Trunc and Frac without calls but with their range check (common/PhaseRounding.h), and
// 1 / ViewStep * 10^8 once (the same value at every sub-pixel). ViewStep is not 0 here: the
// picture fails at its first sub-pixel before any row otherwise. SSE3's truncating store
// converts without switching the x87 rounding mode.
__attribute__((target_clones("sse3", "default"))) void ReferenceRow(std::uint8_t* row, std::int32_t W,
                                                                    std::int32_t r, const Geometry& g) {
  const Ext A = static_cast<Ext>(g.A), viewStep = static_cast<Ext>(g.viewStep);
  const Ext ahead = 1 / viewStep * 100000000;
  const std::int64_t subPixels = std::int64_t{3} * W;
  for (std::int64_t i = 0; i < subPixels; ++i) {
    const Ext u = static_cast<Ext>(i) * A + static_cast<Ext>(r) * 10000;
    const std::int64_t phase = phase::RoundStep(u / viewStep * 10000);
    const Ext q = static_cast<Ext>(phase) / 10000;
    const std::int64_t band = phase::TruncStep(q);
    const std::int64_t bandColour = band % 2 * 255;  // phases are not negative here
    const std::int64_t edgeDistance = phase::RoundStep((1 - phase::FracStep(q, band)) * viewStep);
    std::int64_t value = bandColour;
    if (!g.hardEdge && edgeDistance < 10000) {
      const std::int64_t nextColour = phase::TruncStep((ahead + static_cast<Ext>(phase)) / 10000) % 2 * 255;
      const Ext x = static_cast<Ext>(edgeDistance) / 10000;
      const Ext w = phase::FracStep(x, phase::TruncStep(x));
      const Ext rest = 1 - w;
      value = phase::RoundStep(bandColour * w + nextColour * rest);
    }
    row[i + 2 - 2 * (i % 3)] = StoreByte(value);
  }
}

// Fast path: the same bytes from exact integer arithmetic.
//
// Write N = u * 10000 (an integer), V = ViewStep >= 1, and fr = Phase mod 10000. Exactly, the
// formulas are Phase = round(N / V), EdgeDistance = round((10000 - fr) * V / 10000) and next band
// = floor((Phase * V + 10^8) / (10000 * V)); the last two depend on Phase only through band and
// fr. The long double chain computes each with a relative error of a few units of 2^-64:
//  - Phase: fl(fl(u / V) * 10000) is within N / V * 2^-62 of N / V. A non-tie N / V lies at least
//    1 / (2V) from a half-integer, so the rounding agrees when N < 2^60.
//  - q = fl(Phase / 10000) errs by at most q * 2^-64 (none when fr = 0); Frac(q) is exact, and
//    since fr != 0 keeps q at least 10^-4 below the next integer, Trunc(q) is the band. (1 - Frac(q)) * V then errs by
//    at most V * (q + 2) * 2^-64 <= (N / 10000 + 3V) * 2^-64, below 10^-4 when N < 2^60 and
//    V < 2^40; a non-tie (10000 - fr) * V / 10000 lies at least 10^-4 from a half-integer.
//  - fl((fl(fl(1 / V) * 10^8) + Phase) / 10000) is within D * 2^-62 of D = (Phase * V + 10^8) /
//    (10000 V), and a non-integer D lies at least 1 / (10000 V) from an integer: Trunc agrees when
//    Phase * V + 10^8 < 2^61, which N < 2^60 implies (Phase * V <= N + V).
// So inside N < 2^60, V < 2^40 (u below about 10^14: every practical screen, matching value and
// angle) the 80-bit chain can only differ from exact rounding where the exact value is itself a
// tie: N / V a half-integer, (10000 - fr) * V / 10000 a half-integer, or D an integer. There the
// rounding error's direction decides, except where the chain is exact and Round's ties-to-even
// applies:
//  - a Phase tie N / V = k + 1/2 has u / V = (2k + 1) / 20000, exact in binary when 625 divides
//    2k + 1; then fl(u / V) * 10000 is exactly k + 1/2 and Phase is the even neighbour;
//  - an EdgeDistance tie with fr a multiple of 625 has q = band + j / 16, so Frac(q), 1 - Frac(q)
//    and the product with V are exact, and EdgeDistance is the even neighbour;
//  - an integer D needs V to divide 10^8. When fl(fl(1 / V) * 10^8) comes out at 10^8 / V or
//    above, the sum with Phase rounds to D * 10000 or above and the quotient to D or above (both
//    are representable, and rounding is monotonic), far below D + 1: Trunc gives D itself.
// Every other tie (they need a ViewStep rich in factors 2 and 5) is decided exactly by ExactByte
// from the sides tabled in common/PhaseRounding.h (the Phase tie by t = 2k + 1, the EdgeDistance
// tie by the place in the band and the band's binade, the next colour by the exact second view),
// never by the chain sub-pixel by sub-pixel; outside that range the whole picture takes the
// reference path.
//
// Along a row 2N + V grows by 2 * 10000 * A per sub-pixel, so Phase = floor((2N + V) / 2V)
// advances by a constant quotient and remainder: no division per sub-pixel. The remainder is 0
// exactly at a Phase tie. What follows Phase depends only on Phase mod 20000 (fr and the band's
// parity), so a table by Phase mod 20000 holds every byte, a second one the bytes at a Phase tie,
// and both mark where the reference must decide.
constexpr std::int64_t kUnits = 10000;
constexpr std::int64_t kTwoBands = 2 * kUnits;
constexpr std::int64_t kNext = 100000000;        // 10^8: 1 / ViewStep * 10^8 is one sub-pixel span
constexpr std::int64_t kExactDenominator = 625;  // 10000 = 16 * 625: x / 10000 is exact iff 625 | x
constexpr std::int16_t kNeedsReference = -1;
constexpr std::int64_t kWidePixels = 8;  // pixels a step of the vector scan, a 64-bit lane each

#ifdef VYRN_PATTERN_WIDE
#define VYRN_PATTERN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
bool HasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

// a / kUnits rounded to nearest, ties to even (a >= 0).
std::int64_t RoundUnits(std::int64_t a) {
  const std::int64_t q = a / kUnits, rest = a % kUnits;
  return q + (rest > kUnits / 2 || (rest == kUnits / 2 && (q & 1)) ? 1 : 0);
}

class FastRows {
 public:
  // False when the input lies outside the range the agreement argument covers.
  bool Prepare(std::int32_t W, std::int32_t H, bool flip, const Geometry& g, bool vector, bool avx512) {
    g_ = g;
    const std::int64_t V = g.viewStep;
    if (V < 1 || V >= (std::int64_t{1} << 40) || g.A < 0) return false;
    const __int128 maxU = static_cast<__int128>(3 * static_cast<std::int64_t>(W) - 1) * g.A +
                          static_cast<__int128>(flip ? H - 1 : H) * kUnits;
    if (2 * maxU * kUnits + V >= (static_cast<__int128>(1) << 60)) return false;

    twoV_ = 2 * V;
    ahead_ = phase::MakeAheadStep(V);
    const std::int64_t step = 2 * kUnits * g.A;  // 2N + V grows by this per sub-pixel
    stepRem_ = step % twoV_;
    stepPhase_ = (step / twoV_) % kTwoBands;
    stepRem3_ = (3 * step) % twoV_;
    stepPhase3_ = (3 * step / twoV_) % kTwoBands;
#ifdef VYRN_PATTERN_WIDE
    wide_ = vector && avx512 && HasWideVectors();
    wideAvx2_ = vector && !wide_ && __builtin_cpu_supports("avx2");
#else
    (void)vector, (void)avx512;
#endif
    // Where a channel stands j pixels on: its remainder plus j steps' remainders (mod 2V), and
    // its Phase plus j steps' Phases and the carries of those remainders (one more carry where
    // the two remainders add up to 2V or more).
    for (std::int64_t j = 0; j <= kWidePixels; ++j) {
      offsetRem_[j] = j * stepRem3_ % twoV_;
      offsetPhase_[j] = (j * stepPhase3_ + j * stepRem3_ / twoV_) % kTwoBands;
    }

    // Band binades the picture reaches (for EdgeDistance ties, whose side depends on them).
    binades_ = phase::BandBinade(static_cast<std::int64_t>(maxU * kUnits / V + 1) / kUnits) + 1;
    edgeSides_.reset(new std::atomic<std::int8_t>[static_cast<std::size_t>(binades_) * kUnits]());
    spanNotShort_ = kNext % V == 0 && 1 / static_cast<Ext>(V) * kNext >= static_cast<Ext>(kNext / V);
    tieGcd_ = std::gcd(stepRem3_, twoV_);
    const std::int64_t maxPhase = static_cast<std::int64_t>(maxU * kUnits / V + 1);
    // One table for the whole picture when no entry depends on the phase's magnitude; otherwise
    // one per run of phases between the starts of band binades and the phase from which the next
    // colour's sum rounds up (common/PhaseRounding.h), each settled for its run.
    table_.assign(2 * kTwoBands, 0);
    bool byBinade = false, byLate = false;
    FillTable(table_.data(), -1, -1, byBinade, byLate);
    runStarts_.clear();
    if (byBinade)
      for (int b = 1; b < binades_; ++b) runStarts_.push_back((std::int64_t{1} << (b - 1)) * kUnits);
    if (byLate && ahead_.lateFrom > 0 && ahead_.lateFrom <= maxPhase) runStarts_.push_back(ahead_.lateFrom);
    // Phase ties: u * 10000 runs over multiples of gcd(A * 10^4, 10^8, V) mod V, so V / 2 is
    // reached only if that divides it; then by runs of the lower neighbour's binades.
    const std::int64_t lattice = std::gcd(std::gcd(g.A * kUnits, kNext), V);
    phaseTies_ = V % 2 == 0 && (V / 2) % lattice == 0;
    if (phaseTies_) {
      for (std::int64_t b = 1; b <= maxPhase; b *= 2) runStarts_.push_back(b);
      for (std::int64_t b = 625; b <= maxPhase; b *= 2) runStarts_.push_back(b);
      if (maxPhase >= 312) runStarts_.push_back(312);
    }
    std::sort(runStarts_.begin(), runStarts_.end());
    runStarts_.erase(std::unique(runStarts_.begin(), runStarts_.end()), runStarts_.end());
    plainNeedsReference_ =
        std::find(table_.begin(), table_.begin() + kTwoBands, kNeedsReference) != table_.begin() + kTwoBands;
    if (!phaseTies_ && !byBinade && !(byLate && ahead_.lateFrom > 0 && ahead_.lateFrom <= maxPhase)) {
      runStarts_.clear();
      // Decided everywhere: the late side is the same for the whole picture.
      if (byLate) FillTable(table_.data(), -1, ahead_.lateFrom <= 0 ? 1 : 0, byBinade, byLate);
      plainNeedsReference_ = std::find(table_.begin(), table_.begin() + kTwoBands, kNeedsReference) !=
                             table_.begin() + kTwoBands;
      if (!plainNeedsReference_) tableBytes_.assign(table_.begin(), table_.begin() + kTwoBands);
      return true;
    }
    if (!plainNeedsReference_) tableBytes_.assign(table_.begin(), table_.begin() + kTwoBands);
    // Each run's table is filled when a row first reaches the run: the runs of the lowest phases
    // (the row term's 10^8 / ViewStep and below) are met by few rows or none.
    const std::size_t runs = runStarts_.size() + 1;
    runTables_.reset(new std::int16_t[2 * kTwoBands * runs]);
    runBytes_.reset(new std::uint8_t[2 * kTwoBands * runs]);
    runSettled_.reset(new std::uint8_t[runs]);
    runFilled_.reset(new std::once_flag[runs]);
    return true;
  }

  // The dark and lit bytes at place fr of a band (see FillTable for binade and late).
  void PlainEntry(std::int64_t fr, int binade, int late, std::int16_t& dark, std::int16_t& lit,
                  bool& byBinade, bool& byLate) const {
    const std::int64_t V = g_.viewStep;
    dark = 0;
    lit = 255;
    if (g_.hardEdge) return;
    const std::int64_t m = (kUnits - fr) * V;  // EdgeDistance * 10000, exactly
    if (m / kUnits >= kUnits) return;          // at least 10000 however it rounds: hard
    std::int64_t edgeDistance = RoundUnits(m);
    if (m % kUnits == kUnits / 2 && fr % kExactDenominator != 0) {
      phase::TieSide side = binade >= 0 ? phase::EdgeTieSide(fr, binade, V) : phase::EdgeTieSide(fr, 0, V);
      for (int b = 1; binade < 0 && b < binades_ && side != phase::TieSide::Unknown; ++b)
        if (phase::EdgeTieSide(fr, b, V) != side) side = phase::TieSide::Unknown;
      if (side == phase::TieSide::Unknown) {
        dark = lit = kNeedsReference;
        byBinade = true;
        return;
      }
      edgeDistance = phase::ResolveTie(m / kUnits, side);
    }
    if (edgeDistance >= kUnits) return;
    const std::int64_t ahead = fr * V + kNext;
    std::int64_t bandsAhead = ahead / (kUnits * V);  // from this band to the next colour's
    if (ahead % (kUnits * V) == 0 && !spanNotShort_) {
      // The chain's sum: (Phase + D') div 10000 bands on, D' = D or D + 1 by the phase.
      if (late < 0 && ahead_.lateFrom != INT64_MAX) {
        dark = lit = kNeedsReference;
        byLate = true;
        return;
      }
      bandsAhead = (fr + ahead_.D + (late > 0 ? 1 : 0)) / kUnits;
    }
    dark = Blend(0, (bandsAhead & 1) * 255, edgeDistance);
    lit = Blend(255, ((bandsAhead + 1) & 1) * 255, edgeDistance);
  }

  // The table of one run of phases: [0, 20000) by Phase mod 20000, [20000, 40000) the same at a
  // Phase tie, where the state holds the upper neighbour k + 1. `binade` is the bands' binade and
  // `late` whether the next colour's sum rounds up, -1 where not known: an entry that depends on
  // an unknown one is kNeedsReference and sets byBinade or byLate.
  // `tieLow` .. `tieHigh` - 1 holds the lower neighbour of every Phase tie in the run (tieLow < 0:
  // not known, so only the ties whose chain is exact are settled).
  void FillTable(std::int16_t* plain, int binade, int late, bool& byBinade, bool& byLate,
                 std::int64_t tieLow = -1, std::int64_t tieHigh = -1,
                 const std::int16_t* base = nullptr) const {
    // A run's table differs from the whole picture's only where that one could not decide.
    if (base && !plainNeedsReference_)
      std::copy(base, base + kTwoBands, plain);
    else
      for (std::int64_t fr = 0; fr < kUnits; ++fr) {
        if (base && base[fr] != kNeedsReference) {
          plain[fr] = base[fr];
          plain[kUnits + fr] = base[kUnits + fr];
          continue;
        }
        PlainEntry(fr, binade, late, plain[fr], plain[kUnits + fr], byBinade, byLate);
      }
    // Within the run, a tie's side depends on k mod 625 alone (common/PhaseRounding.h): any k of
    // the run with that residue stands for all; a short run may hold none.
    phase::TieSide sides[kExactDenominator] = {};
    if (tieLow >= 0)
      for (std::int64_t residue = 0; residue < kExactDenominator; ++residue) {
        const std::int64_t k =
            tieLow + ((residue - tieLow % kExactDenominator) % kExactDenominator + kExactDenominator) %
                         kExactDenominator;
        if (k < tieHigh) sides[residue] = phase::PhaseTieSide(2 * k + 1);
      }
    // What a tie takes by k mod 625: the lower neighbour, the upper one, the even one (where the
    // chain is exact, 625 dividing 2k + 1, which is k mod 625 = 312, or lands on the tie), or the
    // exact path. The loop below then has no branch that goes both ways.
    enum : std::uint8_t { kBelow, kAbove, kEven, kExact };
    std::uint8_t take[kExactDenominator];
    for (std::int64_t residue = 0; residue < kExactDenominator; ++residue) {
      const phase::TieSide side = sides[residue];
      take[residue] = residue == kExactDenominator / 2  ? kEven
                      : side == phase::TieSide::Unknown ? kExact
                      : side == phase::TieSide::Above   ? kAbove
                      : side == phase::TieSide::On      ? kEven
                                                        : kBelow;
    }
    std::int16_t* const tie = plain + kTwoBands;
    // Phase k + 1 = upper (mod 20000, a multiple of 625 and even, so both tests carry over);
    // `residue` is k mod 625.
    std::int64_t residue = (kTwoBands - 1) % kExactDenominator;
    for (std::int64_t upper = 0; upper < kTwoBands;
         ++upper, residue = residue + 1 == kExactDenominator ? 0 : residue + 1) {
      const std::int16_t below = plain[upper == 0 ? kTwoBands - 1 : upper - 1], above = plain[upper];
      const std::uint8_t how = take[residue];
      const std::int16_t picked = how == kAbove || (how == kEven && !(upper & 1)) ? above : below;
      tie[upper] = how == kExact ? kNeedsReference : picked;
    }
  }

  // The byte of a sub-pixel at `phase` where the table cannot give it, decided exactly: an
  // EdgeDistance tie by its side in the chain (common/PhaseRounding.h: a function of the place
  // in the band, the band's binade and ViewStep), the next colour by the exact second view.
  std::uint8_t ExactByte(std::int64_t phase) const {
    const std::int64_t V = g_.viewStep, band = phase / kUnits, fr = phase % kUnits;
    const std::int64_t bandColour = (band & 1) * 255;
    const std::int64_t m = (kUnits - fr) * V, q = m / kUnits, rest = m % kUnits;
    const std::int64_t edgeDistance =
        rest != kUnits / 2 ? q + (rest > kUnits / 2 ? 1 : 0) : phase::ResolveTie(q, EdgeSide(fr, band));
    if (g_.hardEdge || edgeDistance >= kUnits) return StoreByte(bandColour);
    const std::int64_t ahead = ahead_.D + (phase >= ahead_.lateFrom ? 1 : 0);
    const std::int64_t nextColour = ((phase + ahead) / kUnits & 1) * 255;
    return Blend(bandColour, nextColour, edgeDistance);
  }

  // At round matching values most sub-pixels of some rows take ExactByte, and the tables of a
  // picture with many runs are many, so the costly steps are remembered: the side of an
  // EdgeDistance tie by place and band binade for this picture, and BlendValue by the two colours
  // and EdgeDistance (0 .. 9999) for the process.
  // Every thread that fills an entry fills it with the same value.
  phase::TieSide EdgeSide(std::int64_t fr, std::int64_t band) const {
    const int binade = phase::BandBinade(band);
    std::atomic<std::int8_t>& slot = edgeSides_[static_cast<std::size_t>(binade) * kUnits + fr];
    std::int8_t side = slot.load(std::memory_order_relaxed);
    if (side == 0) {
      side = static_cast<std::int8_t>(phase::EdgeTieSide(fr, binade, g_.viewStep));
      slot.store(side, std::memory_order_relaxed);
    }
    return static_cast<phase::TieSide>(side);
  }

  static std::uint8_t Blend(std::int64_t bandColour, std::int64_t nextColour, std::int64_t edgeDistance) {
    static std::atomic<std::int16_t> known[2][2][kUnits];
    std::atomic<std::int16_t>& slot = known[bandColour != 0][nextColour != 0][edgeDistance];
    std::int16_t value = slot.load(std::memory_order_relaxed);
    if (value == 0) {
      value = static_cast<std::int16_t>(BlendValue(bandColour, nextColour, edgeDistance) + 1);
      slot.store(value, std::memory_order_relaxed);
    }
    return static_cast<std::uint8_t>(value - 1);
  }

  // The three channels of a row advance independently by three sub-pixels per pixel, so the
  // loop carries three short dependency chains instead of one long one.
  void Row(std::uint8_t* row, std::int32_t W, std::int32_t r) const {
    Lanes lanes;
    // Sub-pixel 0: 2N + V = 2 * r * 10^8 + V; channels 1 and 2 are one and two steps on.
    const std::int64_t start = 2 * static_cast<std::int64_t>(r) * kUnits * kUnits + g_.viewStep;
    std::int64_t rem0 = start % twoV_, phase0 = (start / twoV_) % kTwoBands;
    bool ties = false;
    for (int s = 0; s < 3; ++s) {
      lanes.rem[s] = rem0;
      lanes.twoBands[s] = phase0;
      // The remainders of a channel run through rem0 + multiples of tieGcd_ (mod 2V): they reach
      // 0, a Phase tie, only when tieGcd_ divides rem0.
      ties |= rem0 % tieGcd_ == 0;
      rem0 += stepRem_;
      const bool carry = rem0 >= twoV_;
      rem0 -= carry ? twoV_ : 0;
      phase0 += stepPhase_ + carry;
      phase0 -= phase0 >= kTwoBands ? kTwoBands : 0;
    }
    // Room for every sub-pixel; only the listed ones are written, so it is not cleared.
    std::unique_ptr<std::int32_t[]> listed;
    std::size_t count = 0;
    if (runStarts_.empty()) {
      // The common case, no tie and no entry left to the exact path, runs the shortest loop.
      // Without runs every entry outside the tie half is settled (Prepare leaves entries to the
      // exact path only where a run would settle them), so the listing scan is needed for ties
      // alone; it would list any such entry all the same.
      if (ties || plainNeedsReference_) {
        listed.reset(new std::int32_t[static_cast<std::size_t>(3) * W + 1]);
        count = Scan<true, true>(row, 0, W, lanes, listed.get(), table_.data(), 0);
      } else {
        Scan<false, false>(row, 0, W, lanes, nullptr, tableBytes_.data(), 0);
      }
      // The exact Phase; where only the Phase was in doubt (a tie) the table has the byte.
      for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t i = listed[k];
        const std::int64_t phase = ExactPhaseAt(i, r);
        const std::int16_t v = table_[phase % kTwoBands];
        row[i + 2 - 2 * (i % 3)] = v >= 0 ? static_cast<std::uint8_t>(v) : ExactByte(phase);
      }
      return;
    }
    // Runs of whole pixels whose phases lie in one run of tables; the pixels around the start of
    // a run (a sub-pixel on either side, or a tie just below it that rounds up into it) are
    // decided exactly.
    listed.reset(new std::int32_t[static_cast<std::size_t>(3) * W + 16 * runStarts_.size() + 1]);
    const std::int64_t V = g_.viewStep, subPixels = 3 * static_cast<std::int64_t>(W);
    const auto lowerPhase = [&](std::int64_t i) {
      const std::int64_t n = (i * g_.A + static_cast<std::int64_t>(r) * kUnits) * kUnits;
      return (2 * n + V - 1) / (2 * V);
    };
    const std::int64_t last = lowerPhase(subPixels - 1);
    std::size_t run =
        std::upper_bound(runStarts_.begin(), runStarts_.end(), lowerPhase(0)) - runStarts_.begin();
    std::int32_t x = 0;
    std::vector<std::int32_t> exact;
    for (; run < runStarts_.size() && runStarts_[run] <= last; ++run) {
      const __int128 need = static_cast<__int128>(2 * V) * runStarts_[run] - V + 1 -
                            static_cast<__int128>(r) * 2 * kUnits * kUnits;
      const __int128 per = static_cast<__int128>(g_.A) * 2 * kUnits;
      const std::int64_t first = need <= 0 ? 0 : static_cast<std::int64_t>((need + per - 1) / per);
      const std::int32_t pixel = static_cast<std::int32_t>(std::min<std::int64_t>(first / 3, W));
      if (pixel > x) count = ScanRun(row, x, pixel, lanes, listed.get(), run, ties, count), x = pixel;
      for (const std::int64_t around : {first - 1, first})
        if (around >= 0 && around < subPixels) exact.push_back(static_cast<std::int32_t>(around / 3));
    }
    if (x < W) count = ScanRun(row, x, W, lanes, listed.get(), run, ties, count);
    for (const std::int32_t px : exact)
      for (int s = 0; s < 3; ++s) listed[count++] = 3 * px + s;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t i = listed[k];
      row[i + 2 - 2 * (i % 3)] = ExactByte(ExactPhaseAt(i, r));
    }
  }

 private:
  struct Lanes {
    std::int64_t rem[3];       // per channel: remainder of (2N + V) / 2V
    std::int64_t twoBands[3];  // per channel: Phase mod 20000
  };

  // Scan over the table of run `run` (the run that starts after runStarts_[run - 1]), filled
  // the first time a row reaches the run; as bytes where every entry the row can read is settled.
  std::size_t ScanRun(std::uint8_t* row, std::int32_t x0, std::int32_t x1, Lanes& lanes, std::int32_t* list,
                      std::size_t run, bool ties, std::size_t count) const {
    std::int16_t* table = runTables_.get() + 2 * kTwoBands * run;
    std::uint8_t* bytes = runBytes_.get() + 2 * kTwoBands * run;
    std::call_once(runFilled_[run], [&] {
      const std::int64_t start = run == 0 ? 0 : runStarts_[run - 1];
      const std::int64_t end = run < runStarts_.size() ? runStarts_[run] : INT64_MAX;
      bool unusedB = false, unusedL = false;
      FillTable(table, phase::BandBinade(start / kUnits), start >= ahead_.lateFrom ? 1 : 0, unusedB, unusedL,
                phaseTies_ ? start : -1, end, table_.data());
      // Whole-table loops without an early exit, which the compiler turns into vector code: bytes
      // are 0 .. 255, so any bit above them is a kNeedsReference.
      const auto settled = [&](std::int64_t from, std::int64_t to) {
        std::uint16_t bits = 0;
        for (std::int64_t e = from; e < to; ++e) bits |= static_cast<std::uint16_t>(table[e]);
        return bits <= 0xFF;
      };
      const bool plain = settled(0, kTwoBands), tie = plain && settled(kTwoBands, 2 * kTwoBands);
      const std::int64_t copied = tie ? 2 * kTwoBands : plain ? kTwoBands : 0;
      // Local pointers: a byte store may alias the lambda's captures, which would reload them.
      std::uint8_t* const to = bytes;
      const std::int16_t* const from = table;
      for (std::int64_t e = 0; e < copied; ++e) to[e] = static_cast<std::uint8_t>(from[e]);
      runSettled_[run] = static_cast<std::uint8_t>(plain + tie);
    });
    // A row whose remainders never reach 0 (see Row) meets no Phase tie: the tie half is not read.
    const int settled = runSettled_[run];
    if (!ties)
      return settled >= 1 ? Scan<false, false>(row, x0, x1, lanes, list, bytes, count)
                          : Scan<false, true>(row, x0, x1, lanes, list, table, count);
    return settled == 2 ? Scan<true, false>(row, x0, x1, lanes, list, bytes, count)
                        : Scan<true, true>(row, x0, x1, lanes, list, table, count);
  }

  std::int64_t ExactPhaseAt(std::int64_t i, std::int32_t r) const {
    return phase::ExactPhase((i * g_.A + static_cast<std::int64_t>(r) * kUnits) * kUnits, g_.viewStep);
  }

  // Writes pixels x0 .. x1 - 1 of the row from `table`, moving `lanes` on; with kList, lists the
  // sub-pixels left to the exact path after the `count` listed before and returns the new count.
  // Sub-pixels are stored blue, green, red: sub-pixel 3x + s at byte 3x + 2 - s.
  // Without kList the table holds no kNeedsReference and comes as bytes (half the cache).
  template <bool kTies, bool kList, class Entry = std::conditional_t<kList, std::int16_t, std::uint8_t>>
  std::size_t Scan(std::uint8_t* row, std::int32_t x0, std::int32_t x1, Lanes& lanes, std::int32_t* list,
                   const Entry* table, std::size_t count) const {
#ifdef VYRN_PATTERN_WIDE
    if (wide_) return ScanWide<kTies, kList, Entry>(row, x0, x1, lanes, list, table, count);
    if (wideAvx2_) return ScanWideAvx2<kTies, kList, Entry>(row, x0, x1, lanes, list, table, count);
#endif
    // Locals, not members: the byte stores may alias anything, which would reload every member.
    const std::int64_t twoV = twoV_, stepRem = stepRem3_, stepPhase = stepPhase3_;
    for (std::int32_t x = x0; x < x1; ++x) {
      std::uint8_t* px = row + 3 * static_cast<std::size_t>(x);
      for (int s = 0; s < 3; ++s) {
        std::int64_t& rem = lanes.rem[s];
        std::int64_t& twoBands = lanes.twoBands[s];
        const Entry v = table[twoBands + (kTies && rem == 0 ? kTwoBands : 0)];
        px[2 - s] = static_cast<std::uint8_t>(v);
        if constexpr (kList) {
          if (v < 0) [[unlikely]]
            list[count++] = 3 * x + s;
        }
        rem += stepRem;
        const bool carry = rem >= twoV;
        rem -= carry ? twoV : 0;
        twoBands += stepPhase + carry;
        twoBands -= twoBands >= kTwoBands ? kTwoBands : 0;
      }
    }
    return count;
  }

#ifdef VYRN_PATTERN_WIDE
// GCC 12's AVX-512 headers start several intrinsics from an undefined vector and then warn
// about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
  // Scan, eight pixels a step: each channel's remainders and Phases for the eight from its state
  // and the offsets of Prepare, eight table places at once; then the bytes by plain loads, which
  // depend on nothing but those places (no chain from one sub-pixel to the next as in Scan).
  // Leaves `lanes` where Scan would.
  template <bool kTies, bool kList, class Entry>
  VYRN_PATTERN_AVX512 std::size_t ScanWide(std::uint8_t* row, std::int32_t x0, std::int32_t x1, Lanes& lanes,
                                           std::int32_t* list, const Entry* table, std::size_t count) const {
    const __m512i twoV = _mm512_set1_epi64(twoV_), twoBands = _mm512_set1_epi64(kTwoBands);
    const __m512i offsetRem = _mm512_load_si512(offsetRem_), offsetPhase = _mm512_load_si512(offsetPhase_);
    return ScanSteps<kList>(
        row, x0, x1, lanes, list, table, count,
        [&](std::int64_t rem, std::int64_t phase, std::int32_t* places) VYRN_PATTERN_AVX512 {
          __m512i r = _mm512_add_epi64(_mm512_set1_epi64(rem), offsetRem);
          const __mmask8 carry = _mm512_cmpge_epi64_mask(r, twoV);
          r = _mm512_mask_sub_epi64(r, carry, r, twoV);
          __m512i at = _mm512_add_epi64(_mm512_set1_epi64(phase), offsetPhase);
          at = _mm512_mask_add_epi64(at, carry, at, _mm512_set1_epi64(1));
          at = _mm512_mask_sub_epi64(at, _mm512_cmpge_epi64_mask(at, twoBands), at, twoBands);
          if (kTies)
            at = _mm512_mask_add_epi64(at, _mm512_cmpeq_epi64_mask(r, _mm512_setzero_si512()), at, twoBands);
          _mm256_store_si256(reinterpret_cast<__m256i*>(places), _mm512_cvtepi64_epi32(at));
        });
  }
#pragma GCC diagnostic pop

  // ScanWide with AVX2: the eight pixels' places of a channel in two vectors of four.
  template <bool kTies, bool kList, class Entry>
  __attribute__((target("avx2"))) std::size_t ScanWideAvx2(std::uint8_t* row, std::int32_t x0,
                                                           std::int32_t x1, Lanes& lanes, std::int32_t* list,
                                                           const Entry* table, std::size_t count) const {
    const __m256i twoV = _mm256_set1_epi64x(twoV_), twoBands = _mm256_set1_epi64x(kTwoBands);
    // a >= b as a > b - 1: the lanes are never negative.
    const __m256i twoVLess = _mm256_set1_epi64x(twoV_ - 1), twoBandsLess = _mm256_set1_epi64x(kTwoBands - 1);
    const __m256i lowWords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return ScanSteps<kList>(
        row, x0, x1, lanes, list, table, count,
        [&](std::int64_t rem, std::int64_t phase, std::int32_t * places) __attribute__((target("avx2"))) {
          for (int h = 0; h < 2; ++h) {
            __m256i r =
                _mm256_add_epi64(_mm256_set1_epi64x(rem),
                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(offsetRem_ + 4 * h)));
            const __m256i carry = _mm256_cmpgt_epi64(r, twoVLess);
            r = _mm256_sub_epi64(r, _mm256_and_si256(carry, twoV));
            __m256i at =
                _mm256_add_epi64(_mm256_set1_epi64x(phase),
                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(offsetPhase_ + 4 * h)));
            at = _mm256_sub_epi64(at, carry);  // one more where the remainder carried
            at = _mm256_sub_epi64(at, _mm256_and_si256(_mm256_cmpgt_epi64(at, twoBandsLess), twoBands));
            if (kTies)
              at = _mm256_add_epi64(
                  at, _mm256_and_si256(_mm256_cmpeq_epi64(r, _mm256_setzero_si256()), twoBands));
            _mm_store_si128(reinterpret_cast<__m128i*>(places + 4 * h),
                            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(at, lowWords)));
          }
        });
  }

  // The vector scans' steps of eight pixels: places(rem, phase, p) writes a channel's eight table
  // places to p from its remainder and Phase; then the lanes move on and the bytes are loaded.
  template <bool kList, class Entry, class Places>
  [[gnu::always_inline]] std::size_t ScanSteps(std::uint8_t* row, std::int32_t x0, std::int32_t x1,
                                               Lanes& lanes, std::int32_t* list, const Entry* table,
                                               std::size_t count, const Places& places) const {
    alignas(32) std::int32_t at[3][kWidePixels];
    for (std::int32_t x = x0; x < x1; x += kWidePixels) {
      const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(kWidePixels, x1 - x));
      for (int s = 0; s < 3; ++s) {
        places(lanes.rem[s], lanes.twoBands[s], at[s]);
        Advance(lanes.rem[s], lanes.twoBands[s], n);
      }
      count = WritePlaces<kList>(row, x, n, at, table, list, count);
    }
    return count;
  }

  // A channel's remainder and Phase moved on by n pixels: the offsets of n pixels on, as one step.
  void Advance(std::int64_t& rem, std::int64_t& phase, std::int32_t n) const {
    rem += offsetRem_[n];
    const bool over = rem >= twoV_;
    rem -= over ? twoV_ : 0;
    phase += offsetPhase_[n] + over;
    phase -= phase >= kTwoBands ? kTwoBands : 0;
  }

  // Pixels x .. x + n - 1 from their channels' table places, by plain loads.
  template <bool kList, class Entry>
  static std::size_t WritePlaces(std::uint8_t* row, std::int32_t x, std::int32_t n,
                                 const std::int32_t (&places)[3][kWidePixels], const Entry* table,
                                 std::int32_t* list, std::size_t count) {
    std::uint8_t* px = row + 3 * static_cast<std::size_t>(x);
    for (std::int32_t j = 0; j < n; ++j)
      for (int s = 0; s < 3; ++s) {
        const Entry v = table[places[s][j]];
        px[3 * j + 2 - s] = static_cast<std::uint8_t>(v);
        if constexpr (kList) {
          if (v < 0) [[unlikely]]
            list[count++] = 3 * (x + j) + s;
        }
      }
    return count;
  }
#endif

 private:
  Geometry g_;
  phase::AheadStep ahead_;
  std::int64_t twoV_ = 0, stepRem_ = 0, stepPhase_ = 0;  // per sub-pixel
  std::int64_t stepRem3_ = 0, stepPhase3_ = 0;           // per pixel
  std::int64_t tieGcd_ = 1;                              // gcd(stepRem3_, 2V)
  bool wide_ = false;                                    // ScanWide instead of Scan's loop
  bool wideAvx2_ = false;                                // ScanWideAvx2 instead (no AVX-512)
  // A channel's remainder and Phase offsets 0 .. kWidePixels pixels on.
  alignas(64) std::int64_t offsetRem_[kWidePixels + 1] = {}, offsetPhase_[kWidePixels + 1] = {};
  bool plainNeedsReference_ = false;      // any such entry outside a Phase tie
  bool spanNotShort_ = false;             // 1 / ViewStep * 10^8 comes out at or above 10^8 / ViewStep
  int binades_ = 1;                       // band binades the picture reaches: 0 .. binades_ - 1
  bool phaseTies_ = false;                // a Phase tie can occur; the run tables settle them
  std::vector<std::int16_t> table_;       // the byte, or kNeedsReference
  std::vector<std::uint8_t> tableBytes_;  // table_'s first half as bytes, where it needs no reference
  std::vector<std::int64_t> runStarts_;   // phases where the run tables change (empty: table_ alone)
  // One table per run, 2 * 20000 entries each, filled on first use (runFilled_).
  std::unique_ptr<std::int16_t[]> runTables_;
  std::unique_ptr<std::uint8_t[]> runBytes_;  // the same as bytes where runSettled_
  // 1: no entry of the run's plain half is kNeedsReference, 2: of the tie half neither.
  std::unique_ptr<std::uint8_t[]> runSettled_;
  std::unique_ptr<std::once_flag[]> runFilled_;
  // EdgeSide's sides by binade and place (0: not known yet).
  std::unique_ptr<std::atomic<std::int8_t>[]> edgeSides_;
};

// Runs rowFn(y) for every row, sharing rows among up to `threads` threads. Each row is written by
// exactly one thread and depends on nothing else, so the bytes never depend on the count. The
// first failure (lowest row) is rethrown.
// `minWork` sub-pixels per thread at least: below that, starting a thread costs more than it saves.
template <typename RowFn>
void ForEachRow(std::int32_t H, std::int64_t rowWork, std::int64_t minWork, int threads, const RowFn& rowFn) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::int64_t byWork = std::max<std::int64_t>(1, rowWork * H / minWork);
  const int count = static_cast<int>(std::min<std::int64_t>({threads, H, byWork}));
  if (count <= 1) {
    for (std::int32_t y = 0; y < H; ++y) rowFn(y);
    return;
  }
  std::atomic<std::int32_t> next{0};
  std::mutex failLock;
  std::int32_t failRow = H;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::int32_t y; (y = next.fetch_add(1)) < H;) {
      try {
        rowFn(y);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failLock);
        if (y < failRow) failRow = y, failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(count - 1);
  try {
    for (int t = 1; t < count; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running, and this one, share the rows.
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

Picture BuildTestPattern(std::int32_t W, std::int32_t H, std::int16_t P, std::int64_t A, bool flip,
                         bool hardEdge) {
  return BuildTestPattern(W, H, P, A, flip, hardEdge, PatternOptions{});
}

Picture BuildTestPattern(std::int32_t W, std::int32_t H, std::int16_t P, std::int64_t A, bool flip,
                         bool hardEdge, const PatternOptions& options) {
  CheckPictureSize(W, H, "Test pattern");
  // A negative angle or matching value makes phases negative and band colours -255: no pattern
  // that means anything on the screen, so it is refused rather than drawn as garbage.
  if (A < 0)
    throw Error("Angle value " + std::to_string(A) + " is negative; the test pattern needs a positive angle");
  if (P < 0)
    throw Error("Matching value " + std::to_string(P) +
                " is negative; the test pattern needs a positive matching value");

  Geometry g;
  g.A = A;
  g.viewStep = Round(static_cast<Ext>(P) / 1000 / 2 * static_cast<Ext>(A));
  g.hardEdge = hardEdge;
  const auto rowTerm = [&](std::int32_t y) { return flip ? y : H - y; };
  // A ViewStep of 0 fails at the first sub-pixel; fail before allocating anything.
  if (g.viewStep == 0 && W > 0 && H > 0) ReferenceSubPixel(0, rowTerm(0), g);

  // Both paths write every byte of every row.
  Picture picture = Picture::Unfilled(W, H);
  const std::int64_t rowWork = std::int64_t{3} * W;
  FastRows fast;
  if (options.path == PatternPath::Fast && W > 0 &&
      fast.Prepare(W, H, flip, g, options.vector, options.avx512)) {
    ForEachRow(H, rowWork, 1 << 14, options.threads,
               [&](std::int32_t y) { fast.Row(picture.Row(y), W, rowTerm(y)); });
  } else {
    ForEachRow(H, rowWork, 1 << 9, options.threads,
               [&](std::int32_t y) { ReferenceRow(picture.Row(y), W, rowTerm(y), g); });
  }
  if (options.brandText) StampText(picture, 20, 20, "Vyrn", 24);
  return picture;
}

}  // namespace vyrn
