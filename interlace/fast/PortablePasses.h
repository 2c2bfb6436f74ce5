#pragma once
// The portable passes over a row, in plain C++ that the compiler vectorises where it can: the
// first pass (views and places from the phase) and the second (the bytes from the weights). The
// AVX2 first pass is this code compiled for AVX2, and every vector pass ends its runs here.
#include <cstdint>
#include <type_traits>

#include "interlace/fast/ExactStep.h"
#include "interlace/fast/RowContract.h"
#include "interlace/fast/TieSides.h"

namespace vyrn::detail {

// The first pass over a row: for the sub-pixel at every byte, where its two views' bytes lie in
// the row of all views (k * stripBytes + base and the same for k2) and its place r, from the
// tabled J part and the row's part of the phase. A tie in f goes up by `tieUp` (the sides of
// PhaseTieSide for the run's binades of t, by m mod 625 and m's parity, m the lower neighbour)
// or, without a table, is marked r = -1 for ExactByte. Nothing is carried from one sub-pixel to
// the next and the carries are 0/1 arithmetic, so the compiler vectorises it. With Pick a byte,
// the views k and k2 themselves are written instead of the places of their bytes. With
// TieProduct, a tie's side comes from the run's two constants of PhaseTieProduct, as in the
// 64-byte pass, rather than from the table.
template <class Rem, bool Ties, class Pick = std::int32_t, bool TieProduct = false>
[[gnu::always_inline]] inline void PhasePass(
    const Rem* __restrict remJ, const std::int32_t* __restrict placeJ, const std::int32_t* __restrict viewJ,
    const std::int32_t* __restrict baseJ, std::int32_t count, Rem V, std::int32_t N, std::int32_t stripBytes,
    Rem rowRem, std::int32_t rowPlace, std::int32_t rowView, std::int32_t aheadStart, std::int32_t aheadView,
    const TieSides& tieSides, Pick* __restrict firstOut, Pick* __restrict secondOut,
    std::int32_t* __restrict placeOut) {
  const std::int32_t* __restrict tieUp = tieSides.up;
  for (std::int32_t i = 0; i < count; ++i) {
    Rem rem = remJ[i] + rowRem;
    const Rem carry = rem >= V;
    rem -= V & -carry;
    const Rem twice = 2 * rem;
    // f = the quotient rounded: one up when the remainder is past half of V. The place sum is at
    // most 20001, so it wraps at most twice, and the view sum stays below 3N.
    std::int32_t r = placeJ[i] + rowPlace + static_cast<std::int32_t>(carry);
    std::int32_t up = static_cast<std::int32_t>(twice > V);
    if (Ties && TieProduct) {
      // r < 20000 here, as PhaseTieProduct needs.
      up |= static_cast<std::int32_t>(twice == V) &
            static_cast<std::int32_t>(PhaseTieUp(r, tieSides.mul, tieSides.add));
    } else if (Ties) {
      // r mod 625 by a multiply and shift (exact below 59374), and the parity: m's, as 10000 is
      // a multiple of both 625 and 2.
      const std::int32_t residue = r - 625 * ((r * 26844) >> 24);
      up |= static_cast<std::int32_t>(twice == V) & tieUp[residue + 625 * (r & 1)];
    }
    r += up;
    const std::int32_t wraps = static_cast<std::int32_t>(r >= 10000) + static_cast<std::int32_t>(r >= 20000);
    r -= 10000 * wraps;
    std::int32_t k = viewJ[i] + rowView + wraps;
    k -= N & -static_cast<std::int32_t>(k >= N);
    k -= N & -static_cast<std::int32_t>(k >= N);
    // k2 = (f + D') div 10000 mod N: D''s views, and one more when the places carry.
    std::int32_t k2 = k + aheadView + static_cast<std::int32_t>(r >= aheadStart);
    k2 -= N & -static_cast<std::int32_t>(k2 >= N);
    if constexpr (std::is_same_v<Pick, std::uint8_t>) {
      firstOut[i] = static_cast<std::uint8_t>(k);
      secondOut[i] = static_cast<std::uint8_t>(k2);
    } else {
      firstOut[i] = k * stripBytes + baseJ[i];
      secondOut[i] = k2 * stripBytes + baseJ[i];
    }
    placeOut[i] = !Ties && twice == V ? -1 : r;
  }
}

// Byte i's view bytes where the first pass wrote where they lie in the row of all views.
struct OffsetPick {
  const std::uint8_t* views;
  const std::int32_t *first, *second;
  std::uint8_t operator()(std::int32_t i, bool k2) const { return views[k2 ? second[i] : first[i]]; }
};

// Byte i's view bytes straight from the strips' rows, where the first pass wrote the views.
struct ViewPick {
  const std::uint8_t* const* rows;
  const std::uint8_t *first, *second;
  const std::int32_t* base;
  std::uint8_t operator()(std::int32_t i, bool k2) const { return rows[k2 ? second[i] : first[i]][base[i]]; }
};

// The second pass: every output byte as the blend of its two views' bytes with the first view's
// weight w in 1/10000 (a copy is w = 10000, exact whatever the second view), rounded from the
// exact integer sum, a sum exactly half-way to even when w is a multiple of 625; the bytes left
// to ExactByte (w = kInDoubt, or half-way with kExact) are listed. Returns how many.
// pick(i, false) and pick(i, true) are byte i's bytes of its views k and k2.
template <bool HardEdge, class Pick>
std::int32_t BlendPass(const Pick& pick, const std::int32_t* __restrict place,
                       const std::int16_t* __restrict weight, std::int32_t begin, std::int32_t count,
                       std::uint8_t* __restrict out, std::int32_t* __restrict doubts, std::int32_t found) {
  for (std::int32_t i = begin; i < count; ++i) {
    const std::uint32_t c1 = pick(i, false);
    const std::int32_t r = place[i];
    if (HardEdge) {
      out[i] = static_cast<std::uint8_t>(c1);
      if (r < 0) [[unlikely]]
        doubts[found++] = i;
      continue;
    }
    const std::int32_t e = weight[r + 1];
    const std::uint32_t w = static_cast<std::uint32_t>(e) & kWeightBits;
    // For a kInDoubt weight the sum is meaningless and replaced.
    std::uint32_t half;
    out[i] = RoundedBlend(w, c1, pick(i, true), half);
    if ((e < 0) | (half & ((e & kExact) != 0))) [[unlikely]]
      doubts[found++] = i;
  }
  return found;
}

}  // namespace vyrn::detail
