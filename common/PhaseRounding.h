#pragma once
// The roundings of the slanted phase chain that an exact integer evaluation cannot settle alone,
// settled once and for all. The interlacing engine (stage 3) and the calibration pattern evaluate
// the same chain for a sub-pixel at u = J * A + R * 10000 with V = ViewStep:
//   f  = Round(u / V * 10000)                       the phase
//   g  = Round((1 - Frac(f / 10000)) * V)           the distance to the next view edge
//   k2 = Trunc((1 / V * 10^8 + f) / 10000)          the view 10000 phase units on
// each step rounded to the 64-bit significand of long double. With integers, f, g and k2 are
// roundings of ratios of integers; they agree with the chain except where the exact ratio is a
// tie (f, g) or where k2's sum meets a multiple of 10000. This file decides those cases exactly:
// for each it states what the chain's result depends on, so that one evaluation of the chain's
// own steps stands for every sub-pixel with the same key.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "common/Arith.h"
#include "common/Error.h"

namespace vyrn::phase {

// Round, Trunc and Frac of common/Arith.h, the same operations and the same failure beyond the
// 64-bit range, inline for the loops that evaluate the chain sub-pixel by sub-pixel (a call per
// step costs more than the step). The process keeps the default rounding mode, so rint rounds to
// nearest with ties to even.
inline std::int64_t InRange(Ext r) {
  constexpr Ext kTwo63 = 9223372036854775808.0L;
  if (!(r >= -kTwo63 && r < kTwo63)) [[unlikely]]
    throw Error(msg::kInvalidOperation);
  return static_cast<std::int64_t>(r);
}
inline std::int64_t RoundStep(Ext x) { return InRange(__builtin_rintl(x)); }
inline std::int64_t TruncStep(Ext x) { return InRange(x); }  // the conversion truncates
// x - Trunc(x) for a value whose Trunc is `whole`.
inline Ext FracStep(Ext x, std::int64_t whole) { return x - Ext(whole); }

// Where the chain's value lies against the exact tie q + 1/2: below (rounds to q), on it (ties to
// even), above (rounds to q + 1).
enum class TieSide : std::int8_t { Unknown = 0, Below = 1, On = 2, Above = 3 };

// q or q + 1 as the chain rounds a tie q + 1/2 that it sees at `side`.
inline std::int64_t ResolveTie(std::int64_t q, TieSide side) {
  return q + (side == TieSide::Above || (side == TieSide::On && (q & 1)) ? 1 : 0);
}

inline int BitLength(std::uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

// 2^k mod 625, for k from 0 to 127: the residues the tie sides of both the phase and the edge
// distance turn on.
inline std::int32_t PowerOfTwoMod625(int k) {
  static constexpr auto kPowers = [] {
    std::array<std::int32_t, 128> p{};
    p[0] = 1;
    for (int i = 1; i < 128; ++i) p[i] = p[i - 1] * 2 % 625;
    return p;
  }();
  return kPowers[k];
}

// 2z mod 625 for z in [0, 625), without a branch (a sign, not a compare): the set-up steps it for
// thousands of residues that look random.
inline std::int32_t DoubledMod625(std::int32_t z) { return z * 2 - (625 & ~((z - 313) >> 31)); }

// A phase tie: u * 10000 / V = m + 1/2 exactly, t = 2m + 1 (odd, below 2^62). Then u / V is
// exactly t / 20000, so the chain computes y = fl(fl(t / 20000) * 10000) = fl(fl(t / 625) * 625)
// / 2 (20000 = 625 * 2^5, and scaling by powers of two is exact). Write t = 625a + b:
//  - fl(t / 625) = a + rho, rho the fraction b / 625 rounded to a multiple of the spacing
//    2^(E' - 63) of the binade E' of t / 625, ties to even (a's own significand bits end in
//    zeros, so only rho's bits decide): rho depends on b and E' alone;
//  - fl(t / 625) * 625 = t + delta exactly, delta = 625 (rho - b / 625), again a function of (b,
//    E'); fl(t + delta) = t + delta', delta' = delta rounded to the spacing of t's binade E''
//    (t is an integer whose significand ends in zeros), a function of (b, E', E'').
// So the side of y against t / 2 is a function of (t mod 625, E'', E'' - E') (the last is 9 or
// 10, as 2^9 < 625 < 2^10; below t = 625 the key holds t itself). One evaluation per key,
// remembered for the whole process.
inline TieSide PhaseTieSide(std::int64_t t) {
  static std::atomic<std::int8_t> known[64][2][625];
  const int high = BitLength(static_cast<std::uint64_t>(t));
  const int gap = t >= 625 ? high - BitLength(static_cast<std::uint64_t>(t / 625)) - 9 : 0;
  std::atomic<std::int8_t>& slot = known[high][gap & 1][t % 625];
  std::int8_t side = slot.load(std::memory_order_relaxed);
  if (side == 0) {
    const Ext y = Ext(t) / 20000 * 10000;
    const Ext half = Ext(t) / 2;  // exact: t has at most 62 bits
    side = static_cast<std::int8_t>(y < half ? TieSide::Below : y > half ? TieSide::Above : TieSide::On);
    slot.store(side, std::memory_order_relaxed);  // every thread computes the same value
  }
  return static_cast<TieSide>(side);
}

// The same side from t's residue and two exponents, without the long double steps. Let E'' be the
// exponent of t and E' that of t / 625 (E'' - E' = 9 or 10), and u = t 2^(63 - E') mod 625, so
// that fl(t / 625) is t / 625 rounded to a multiple of 2^(E' - 63) off by u / 625 of that spacing
// (down for u < 313, up by (625 - u) / 625 from there; exact at u = 0). Times 625 exactly the error
// is e = -u or 625 - u spacings of t / 625, |e| at most 312, that is |e| / 2^(E'' - E') spacings of
// t, and the product rounds back to t unless that exceeds one half: never for a gap of 10 (312 /
// 1024), and for a gap of 9 only when |e| > 256 (|e| = 256 is a tie that goes to t, an even
// number of spacings). So the side is "on" unless the gap is 9 and |e| > 256; then it is "below"
// for u < 313 and "above" from there. PhaseTieSideIsTheChainsSide checks this against
// PhaseTieSide for every key the latter keeps.
struct PhaseTieScale {
  int gap = 10;        // E'' - E'
  std::int32_t c = 0;  // 2^(63 - E') mod 625
};

inline PhaseTieScale PhaseTieScaleOf(std::int64_t t) {
  const int high = BitLength(static_cast<std::uint64_t>(t)) - 1;
  // E' = high - 9 when t / 625 >= 2^(high - 9), else high - 10.
  const bool upper = high >= 9 ? t >= (std::int64_t{625} << (high - 9)) : (t << (9 - high)) >= 625;
  const int low = upper ? high - 9 : high - 10;
  PhaseTieScale s;
  s.gap = high - low;
  s.c = PowerOfTwoMod625(63 - low);
  return s;
}

inline TieSide PhaseTieSideOfScale(std::int64_t t, const PhaseTieScale& s) {
  if (s.gap == 10) return TieSide::On;
  const std::int64_t u = t % 625 * s.c % 625;
  if (std::min<std::int64_t>(u, 625 - u) <= 256) return TieSide::On;
  return u < 313 ? TieSide::Below : TieSide::Above;
}

// The phase f = Round(n / V) for n = u * 10000 >= 0, exactly as the chain rounds it.
inline std::int64_t ExactPhase(std::int64_t n, std::int64_t V) {
  const std::int64_t q = n / V, rest = n - q * V;
  if (2 * rest != V) return q + (2 * rest > V ? 1 : 0);
  return ResolveTie(q, PhaseTieSide(2 * q + 1));
}

// The binade class of B = f div 10000 that an edge tie depends on: 0 for B = 0, else
// 1 + floor(log2 B).
inline int BandBinade(std::int64_t B) { return BitLength(static_cast<std::uint64_t>(B)); }

// An edge tie: (10000 - r) * V / 10000 = q + 1/2 exactly, r = f mod 10000, B = f div 10000.
// fl(f / 10000) = fl(B + r / 10000) lies in B's binade (B + r / 10000 < B + 1, and below 2^48
// r / 10000 never rounds up to B + 1), so it is B + rho with rho the fraction r / 10000 rounded
// to that binade's spacing (ties to even by rho's bits, B's significand ending in zeros); for B =
// 0 it is fl(r / 10000). Frac gives rho exactly; 1 - rho, the product with V and the side of the
// result against q + 1/2 then depend only on (r, the binade of B, V). The evaluation at the
// representative f = 2^(b - 1) * 10000 + r (f = r for b = 0) is the chain's own steps.
// A merge's set-up asks this for every tie and binade, so the two slow steps are done another
// way with the same values: Trunc is B itself below 2^48 (truncl switches the rounding mode
// twice), and the tie q + 1/2 comes from the integer quotient rather than a division.
inline TieSide EdgeTieSide(std::int64_t r, int binade, std::int64_t V) {
  const std::int64_t B = binade == 0 ? 0 : std::int64_t{1} << (binade - 1);
  const Ext views = Ext(B * 10000 + r) / 10000;
  const Ext frac = binade <= 48 ? views - Ext(B) : views - std::truncl(views);
  const Ext y = (1 - frac) * Ext(V);
  const std::int64_t m = (10000 - r) * V;
  const Ext tie = m % 10000 == 5000 ? Ext(m / 10000) + Ext(0.5) : Ext(m) / 10000;  // exact below 2^55
  return y < tie ? TieSide::Below : y > tie ? TieSide::Above : TieSide::On;
}

// The same sides with integers alone, for every binade below `binades` at once (a merge's set-up
// asks for thousands of ties). For a binade b of 1 to 48 the band B = 2^(b - 1) has the spacing
// s = 2^(b - 64), so rho = P s with P the nearest integer to X / 625, X = r 2^(60 - b) (625 is
// odd: never half-way), and 1 - rho is exact. With n = 625 P - X (|n| <= 312, -z or 625 - z for
// z = X mod 625) the product (1 - rho) V is the tie T = q + 1/2 less delta = V n s / 625. T is no
// power of two for q >= 1 and lies at least 1/2 inside its binade, of spacing u = 2^(E - 63), E =
// floor(log2 q); T / u is even. So the product rounds onto T when |delta| <= u / 2, which is
// V |n| 2^b <= 625 2^E, that is |n| <= floor(floor(625 2^E / V) / 2^b), and otherwise lies on the
// side of delta's sign: above for n < 0. Other binades, and q = 0, take the chain's steps.
inline void EdgeTieSidesOfResidue(std::int64_t r, std::int64_t V, int binades, TieSide* sides) {
  const std::int64_t q = (10000 - r) * V / 10000;
  const int last = q >= 1 ? std::min(binades - 1, 48) : 0;
  if (last >= 1) {
    const std::int64_t near = (std::int64_t{625} << (BitLength(static_cast<std::uint64_t>(q)) - 1)) / V;
    // z of binade b - 1 is z of b doubled mod 625. Without branches: the sides follow z, which
    // looks random from one binade to the next.
    std::int32_t z = static_cast<std::int32_t>(r % 625) * PowerOfTwoMod625(60 - last) % 625;
    for (int b = last; b >= 1; --b) {
      const std::int32_t low = (z - 313) >> 31;  // -1 for z <= 312, else 0 (a sign, not a branch)
      const std::int32_t n = std::min(z, 625 - z);
      const std::int32_t on = static_cast<std::int32_t>(1 + (((near >> b) - n) >> 63));  // n <= near >> b
      const std::int32_t off = 1 - 2 * low;                                              // above 3, below 1
      sides[b] = static_cast<TieSide>(off + on * (2 - off));                             // on 2
      z = DoubledMod625(z);
    }
  }
  for (int b = 0; b < binades; ++b)
    if (b < 1 || b > last) sides[b] = EdgeTieSide(r, b, V);
}

// k2. Let d = fl(fl(1 / V) * 10^8), D = floor(d), fr = d - D (exact). For an integer f >= 0 the
// sum f + d lies in the binade of the integer f + D, whose spacing s is at most 1/4 below 2^62,
// so fl(f + d) = f + D + rho with rho = fr rounded to a multiple of s: 0 <= rho <= 1, and rho = 1
// exactly when 1 - fr <= s / 2 (a tie goes to f + D + 1, whose significand is even). Then with
// z = fl(f + d), fl(z / 10000) truncates to floor(z) div 10000:
//  - floor(z) = f + D + rho (rho = 1) or f + D; when floor(z) mod 10000 = 0, z / 10000 lies in
//    [K, K + 10^-4] and K is representable, so the quotient rounds to at least K and far below
//    K + 1;
//  - when (f + D) mod 10000 = 9999 and rho < 1, z / 10000 = K + 1 - (1 - rho) / 10000 with
//    1 - rho >= s; K + 1 < 2^-13 * 2^(e + 1) for z in binade e, so its spacing is at most s *
//    2^-13 and (1 - rho) / 10000 > s / 2^14 exceeds half of it: the quotient stays below K + 1;
//  - any other residue keeps z / 10000 at least 10^-4 from an integer, far beyond the rounding.
// So k2 = (f + D + [rho = 1]) div 10000 mod N, and rho = 1 exactly when f + D reaches the binade
// 2^e0 whose spacing 2^(e0 - 63) is at least 2 (1 - fr): a threshold on f.
struct AheadStep {
  std::int64_t D = 0;                 // floor(fl(fl(1 / V) * 10^8))
  std::int64_t lateFrom = INT64_MAX;  // from this f on, the sum rounds up to f + D + 1
};

inline AheadStep MakeAheadStep(std::int64_t V) {
  AheadStep a;
  const Ext d = Ext(1) / Ext(V) * 100000000;
  a.D = static_cast<std::int64_t>(d);
  const Ext fr = d - Ext(a.D);
  if (fr < Ext(0.5)) return a;  // 1 - fr > 1/2: never within half a spacing below 2^62
  const Ext gap = 1 - fr;       // exact (fr >= 1/2)
  int exponent = 0;
  const Ext mantissa = std::frexp(gap, &exponent);  // gap = mantissa * 2^exponent, mantissa in [1/2, 1)
  // Smallest e with 2^(e - 64) >= gap.
  const int e0 = mantissa == Ext(0.5) ? 63 + exponent : 64 + exponent;
  // f + D = 0 is fr itself, exact; every f + D >= 1 lies in a binade e >= 0.
  if (e0 <= 61) a.lateFrom = std::max<std::int64_t>(0, (std::int64_t{1} << std::max(e0, 0)) - a.D);
  return a;
}

}  // namespace vyrn::phase
