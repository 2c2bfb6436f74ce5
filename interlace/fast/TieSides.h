#pragma once
// The sides of exact ties found by one multiply of 32-bit integers: the constants the set-up
// derives per run or per band binade, and the bounds the passes compare the product with.
#include <array>
#include <cstdint>

#include "common/PhaseRounding.h"

namespace vyrn::detail {

// Phase ties in the 64-byte pass. Within a run every t = 2m + 1 has the same exponents, so
// PhaseTieSideOfScale needs only u = (2m + 1) c mod 625 (m mod 625 is r mod 625, as 625 divides
// 10000). With M = round(2c 2^32 / 625) and K = round(c 2^32 / 625), r M + K = (2r + 1) c 2^32 /
// 625 + e with |e| <= r / 2 + 1 / 2 <= 10000 for r < 20000, so mod 2^32 it lies within 10000 of u
// 2^32 / 625, a window far inside the 6.8 million between neighbouring u. So 313 <= u <= 368
// ("above") exactly when r M + K - 2^31 < kTieSpan (mod 2^32, unsigned), and 257 <= u <= 312
// ("below") exactly when r M + K - kTieBelowFrom < kTieSpan, each bound more than half a step
// (3.4 million) from the windows of the u it must exclude; every other u is "on". A gap of 10
// makes every tie "on": M = K = 0 gives neither test.
inline std::array<std::uint32_t, 2> PhaseTieProduct(const phase::PhaseTieScale& s) {
  if (s.gap == 10) return {0, 0};
  const std::uint64_t c = static_cast<std::uint64_t>(s.c);
  return {static_cast<std::uint32_t>((((2 * c) << 32) + 312) / 625),
          static_cast<std::uint32_t>(((c << 32) + 312) / 625)};
}
inline constexpr std::uint32_t kTieBelowFrom = static_cast<std::uint32_t>((std::uint64_t{513} << 32) / 1250);
inline constexpr std::uint32_t kTieSpan = static_cast<std::uint32_t>((std::uint64_t{56} << 32) / 625);

// Whether a phase tie at place r (below 20000) goes up, by the run's constants {mul, add} of
// PhaseTieProduct: above, or on it with the lower neighbour m odd (r has m's parity).
inline bool PhaseTieUp(std::int32_t r, std::uint32_t mul, std::uint32_t add) {
  const std::uint32_t product = static_cast<std::uint32_t>(r) * mul + add;
  const std::int32_t above = product - 0x80000000u < kTieSpan, below = product - kTieBelowFrom < kTieSpan;
  return (above | (r & 1 & (below ^ 1))) != 0;
}

// Edge-distance ties, by the band's binade b. At a tie the chain compares (1 - frac) V with the
// half-way g + 1/2, frac being r / 10000 rounded to the spacing 2^(b - 64) of the binade. In units
// of that spacing r / 10000 is r 2^(60 - b) / 625, whose fraction is z / 625 with z = (r mod 625)
// c mod 625, c = 2^(60 - b) mod 625: frac is r / 10000 itself at z = 0 (the tie is "on", and goes
// to even), rounds down for z <= 312 (so the value lies above the tie) and up from 313 on. Where
// the binade's spacing is too coarse or the product's rounding too near, the chain may differ:
// so a binade is used only where every tie of the merge has the side z names, checked against
// EdgeTieSide at the setup.
inline std::int32_t EdgeSideFactor(int b) { return phase::PowerOfTwoMod625(60 - b); }

// Without branches: the set-up asks it for thousands of ties whose z look random.
inline phase::TieSide SideOfResidue(std::int32_t z) {
  // On 2, above 3, below 1.
  return static_cast<phase::TieSide>(1 - 2 * ((z - 313) >> 31) + ((z - 1) >> 31));
}

// The pass finds z by one multiply: with C = round(c 2^32 / 625), r C = r c 2^32 / 625 + e, |e| <=
// r / 2 < 5000 for r < 10000, and r c = 625 q + z, so r C mod 2^32 lies within 5000 of z 2^32 / 625
// (mod 2^32), a window far inside the 2^32 / 625 > 6.8 million between neighbouring z. Hence z = 0
// exactly when r C + H < 2H and 1 <= z <= 312 exactly when r C - H < kEdgeAboveSpan (mod 2^32,
// unsigned), with H = floor(2^32 / 1250): each test's bounds lie more than H - 5000 from the
// windows of the z it must exclude.
inline std::uint32_t EdgeSideMultiplier(std::int32_t c) {
  return static_cast<std::uint32_t>(((std::uint64_t{static_cast<std::uint32_t>(c)} << 32) + 312) / 625);
}
inline constexpr std::uint32_t kEdgeHalfStep = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / 1250);
inline constexpr std::uint32_t kEdgeAboveSpan = static_cast<std::uint32_t>((std::uint64_t{312} << 32) / 625);

}  // namespace vyrn::detail
