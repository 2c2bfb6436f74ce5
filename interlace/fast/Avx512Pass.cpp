// Where the processor has AVX-512 with byte permutes, one pass does both steps for 64 output
// bytes at a time, without gathers (WidePass). The view bytes: the 64 outputs read a span of
// fewer than 128 bytes of each strip's row (3 (64 / N + 2) bytes, so N >= 2), and one byte
// permutation of that window per view, kept where k or k2 names the view, gives c1 and c2. The
// edge distance is computed, not tabled: g = Round(d * V / 10000) with d = 10000 - r, exact in 32
// bits up to a cap past which g > 10001 whatever the rounding. Its ties: the side is decided by how
// r / 10000 rounds to the spacing of the band's binade b, that is by z = (r mod 625) (2^(60 - b)
// mod 625) mod 625, and the pass finds z with one multiply by a constant of the binade
// (EdgeSideFactor). The setup keeps a binade's constant only where every tie of the merge has the
// side z names, by the chain's own sides (EdgeTieSide). In the binades where some tie does not
// (small bands), a tie is settled in the pass when both roundings give the same byte and left to
// ExactByte otherwise. Phase ties likewise take their side from one multiply by two constants of
// the run of m (PhaseTieProduct). The row's changes of binade and of run of m do not cut it into
// runs: the pass takes each lane's constants from the changes (LaneConstants), so only the late
// change of D' leaves pixels to ExactByte. A half-way sum with a weight that is not a multiple of
// 625 keeps its weight and bytes for HalfWayByte.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "interlace/fast/RowContract.h"
#include "interlace/fast/TieSides.h"
#include "interlace/fast/VectorPasses.h"

namespace vyrn::detail {

namespace {

#define VYRN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512cd")))
// GCC 12's AVX-512 headers start several intrinsics from an undefined vector and then warn
// about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// x div 10000 for 0 <= x < 2^32, lane by lane: x * ceil(2^45 / 10000) >> 45 errs by less than
// x * 0.12 / 2^45 < 10^-5, under the 1/10000 that separates x / 10000 from the next integer.
VYRN_AVX512 inline __m512i DivideBy10000(__m512i x) {
  const __m512i magic = _mm512_set1_epi64(0xD1B71759);
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(x, magic), 45);
  const __m512i odd = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), magic), 45);
  return _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
}

// The first view's weight for the edge distance g: 10000 for a copy (g > 10000), so that the
// blend gives c1 exactly, and Frac(g / 10000) otherwise (0 at g = 10000).
VYRN_AVX512 inline __m512i WeightOf(__m512i g) {
  const __m512i full = _mm512_set1_epi32(10000);
  const __m512i w = _mm512_mask_mov_epi32(g, _mm512_cmpeq_epi32_mask(g, full), _mm512_setzero_si512());
  return _mm512_mask_mov_epi32(w, _mm512_cmpgt_epi32_mask(g, full), full);
}

// Round(((10000 - w) * c2 + w * c1) / 10000) from the exact sum, half-way to even; `halfWay` gets
// the lanes whose sum is exactly half-way.
VYRN_AVX512 inline __m512i BlendOf(__m512i c1, __m512i c2, __m512i w, __mmask16& halfWay) {
  const __m512i full = _mm512_set1_epi32(10000), half = _mm512_set1_epi32(5000);
  const __m512i pairW = _mm512_or_si512(_mm512_sub_epi32(full, w), _mm512_slli_epi32(w, 16));
  const __m512i num = _mm512_madd_epi16(_mm512_or_si512(c2, _mm512_slli_epi32(c1, 16)), pairW);
  const __m512i o = DivideBy10000(num);
  const __m512i frac = _mm512_sub_epi32(num, _mm512_mullo_epi32(o, full));
  halfWay = _mm512_cmpeq_epi32_mask(frac, half);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i up =
      _mm512_mask_mov_epi32(_mm512_and_si512(o, one), _mm512_cmpgt_epi32_mask(frac, half), one);
  return _mm512_add_epi32(o, _mm512_maskz_mov_epi32(_mm512_cmpge_epi32_mask(frac, half), up));
}

// The low bytes of four vectors of sixteen 32-bit lanes, in order, as one vector of 64 bytes.
VYRN_AVX512 inline __m512i LowBytes(const __m512i* v) {
  __m512i packed = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(v[0]));
  packed = _mm512_inserti32x4(packed, _mm512_cvtepi32_epi8(v[1]), 1);
  packed = _mm512_inserti32x4(packed, _mm512_cvtepi32_epi8(v[2]), 2);
  return _mm512_inserti32x4(packed, _mm512_cvtepi32_epi8(v[3]), 3);
}

// Lanes whose weight is not a multiple of 625: 625 divides w exactly when w times the inverse of
// 625 mod 2^32 is at most (2^32 - 1) / 625.
VYRN_AVX512 inline __mmask16 InexactWeight(__m512i w) {
  return _mm512_cmpgt_epu32_mask(_mm512_mullo_epi32(w, _mm512_set1_epi32(0x3AFB7E91)),
                                 _mm512_set1_epi32(6871947));
}

// Bytes [from, to) of the block of 64 from i0, as bits.
inline std::uint64_t BlockSpan(std::int32_t i0, std::int32_t from, std::int32_t to) {
  from = std::max(from, i0);
  to = std::min(to, i0 + kBlock);
  return from >= to ? 0 : (~std::uint64_t{0} << (from - i0)) & (~std::uint64_t{0} >> (i0 + kBlock - to));
}

// Cuts' constants for the 64-byte pass: broadcast in a block that no cut crosses, lane by lane in
// one that a cut crosses. A cut at J holds from the pixel after J's on and, as a pixel's bytes hold
// its sub-pixels in reverse order, for the first 3 - J % 3 bytes of J's own.
template <int K>
struct LaneConstants {
  std::array<std::uint32_t, K> current;  // of the cuts passed whole
  __m512i broadcast[K];
  int next = 0;  // the first cut not yet passed whole
  bool crossed = false;
  alignas(64) std::uint32_t lanes[K][kBlock];

  VYRN_AVX512 void Set(const std::array<std::uint32_t, K>& values) {
    current = values;
    for (int k = 0; k < K; ++k) broadcast[k] = _mm512_set1_epi32(static_cast<int>(values[k]));
  }
  // Cuts whose pixel ends before the first block are passed at once.
  VYRN_AVX512 void Start(const Cuts<K>& cuts, std::int32_t i0) {
    std::array<std::uint32_t, K> values = cuts.first;
    while (next < cuts.count && 3 * (cuts.cutJ[next] / 3) + 3 <= i0) values = cuts.values[next++];
    Set(values);
  }
  VYRN_AVX512 void Block(const Cuts<K>& cuts, std::int32_t i0) {
    crossed = next < cuts.count && 3 * (cuts.cutJ[next] / 3) < i0 + kBlock;
    if (!crossed) return;
    __m512i v[K][4];
    for (int k = 0; k < K; ++k)
      for (int q = 0; q < 4; ++q) v[k][q] = broadcast[k];
    std::array<std::uint32_t, K> passed = current;
    for (int c = next; c < cuts.count && 3 * (cuts.cutJ[c] / 3) < i0 + kBlock; ++c) {
      const std::int32_t J = cuts.cutJ[c], pixel = 3 * (J / 3);
      const std::uint64_t from =
          BlockSpan(i0, pixel + 3, INT32_MAX) | BlockSpan(i0, pixel, pixel + 3 - J % 3);
      for (int k = 0; k < K; ++k)
        for (int q = 0; q < 4; ++q)
          v[k][q] = _mm512_mask_mov_epi32(v[k][q], static_cast<__mmask16>(from >> (16 * q)),
                                          _mm512_set1_epi32(static_cast<int>(cuts.values[c][k])));
      // Passed whole once J's pixel ends in this block (cuts come in J order).
      if (c == next && pixel + 3 <= i0 + kBlock) {
        passed = cuts.values[c];
        ++next;
      }
    }
    for (int k = 0; k < K; ++k)
      for (int q = 0; q < 4; ++q) _mm512_store_si512(lanes[k] + 16 * q, v[k][q]);
    Set(passed);
  }
  // Constant k for the lanes of quarter q of the block.
  VYRN_AVX512 __m512i Of(int k, int q) const {
    return crossed ? _mm512_load_si512(lanes[k] + 16 * q) : broadcast[k];
  }
};

// Bytes [begin, end) of a row in steps of 64 output bytes, with the same integer arithmetic as
// PhasePass and BlendPass, sixteen sub-pixels to a vector, and no gathers: each view's bytes for
// the 64 outputs come from its 128-byte window by one byte permutation, and each output keeps
// the bytes of its views k and k2. The edge distance is computed, not looked up: g = Round(d * V
// / 10000) with d = 10000 - r, exact in 32 bits below the cap. Lanes the arithmetic cannot settle
// are listed in `doubts` for ExactByte: an edge distance exactly half-way whose two roundings give
// different bytes (or either a half-way sum), a half-way sum with a weight that is not a
// multiple of 625, and (without tie sides) a tie in f. Returns the new count of doubts.
// EdgeTies: 0 where no edge distance is half-way, 1 where few are (a branch skips the lookup), 2
// where many are (the lookup runs for every vector: cheaper than a branch that goes both ways).
// Unsettled: some band binade of the row has no tie constant (its ties take both roundings and
// ExactByte where they differ); without it the pass carries none of that work.
template <bool HardEdge, bool PhaseTies, int EdgeTies, bool HalfWaysCommon, bool Unsettled = true>
VYRN_AVX512 void WidePass(const WideRun& a, const std::uint8_t* const* rows, std::int32_t begin,
                          std::int32_t end, std::uint8_t* out, WideDoubts& doubts) {
  const __m512i one = _mm512_set1_epi32(1), full = _mm512_set1_epi32(10000);
  const __m512i V = _mm512_set1_epi32(a.V), N = _mm512_set1_epi32(a.N);
  const __m512i rowRem = _mm512_set1_epi32(a.rowRem), rowPlace = _mm512_set1_epi32(a.rowPlace);
  const __m512i rowView = _mm512_set1_epi32(a.rowView), aheadStart = _mm512_set1_epi32(a.aheadStart);
  const __m512i aheadView = _mm512_set1_epi32(a.aheadView), edgeCap = _mm512_set1_epi32(a.edgeCap);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  LaneConstants<2> phaseTie;
  LaneConstants<1> edgeSide;
  if (PhaseTies) phaseTie.Start(a.phaseTies, begin / kBlock * kBlock);
  if (EdgeTies) edgeSide.Start(a.edgeTies, begin / kBlock * kBlock);
  for (std::int32_t block = begin / kBlock; block * kBlock < end; ++block) {
    const std::int32_t i0 = block * kBlock;
    const std::uint64_t inRun = BlockSpan(i0, begin, end);
    if (PhaseTies) phaseTie.Block(a.phaseTies, i0);
    if (EdgeTies) edgeSide.Block(a.edgeTies, i0);
    // The edge distance g of each lane, computed before the views' bytes are picked, so that only
    // g (not the place and the band) is held across that loop; `unsettled`: lanes whose edge tie
    // the bits did not settle, g standing for g or g + 1.
    __m512i edge[4], view1[4], view2[4], halfWayKey[4];  // halfWayKey[q] set wherever it is read
    __mmask16 doubt[4], halfWayDoubt[4] = {0, 0, 0, 0};
    // Sixteen bits a quarter in one word rather than four mask registers, which the views' loop
    // needs for its compares.
    std::uint64_t unsettled = 0;
    // The quarters' loops unrolled at compile time: left to itself the compiler keeps the loops of
    // the edge-tie passes rolled, with every per-quarter vector in memory.
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      const std::int32_t i = i0 + 16 * q;
      __m512i rem = _mm512_add_epi32(_mm512_loadu_si512(a.remJ + i), rowRem);
      const __mmask16 carry = _mm512_cmpge_epi32_mask(rem, V);
      rem = _mm512_mask_sub_epi32(rem, carry, rem, V);
      const __m512i twice = _mm512_add_epi32(rem, rem);
      __m512i r = _mm512_add_epi32(_mm512_loadu_si512(a.placeJ + i), rowPlace);
      r = _mm512_mask_add_epi32(r, carry, r, one);
      __mmask16 up = _mm512_cmpgt_epi32_mask(twice, V);
      const __mmask16 tie = _mm512_cmpeq_epi32_mask(twice, V);
      doubt[q] = 0;
      if (PhaseTies) {
        if (tie) {
          // The run's side by u (PhaseTieProduct): up when above, or on the tie with m odd.
          const __m512i product =
              _mm512_add_epi32(_mm512_mullo_epi32(r, phaseTie.Of(0, q)), phaseTie.Of(1, q));
          const __m512i span = _mm512_set1_epi32(static_cast<int>(kTieSpan));
          const __mmask16 above = _mm512_cmplt_epu32_mask(
              _mm512_sub_epi32(product, _mm512_set1_epi32(static_cast<int>(0x80000000u))), span);
          const __mmask16 below = _mm512_cmplt_epu32_mask(
              _mm512_sub_epi32(product, _mm512_set1_epi32(static_cast<int>(kTieBelowFrom))), span);
          up |= tie & (above | (_mm512_test_epi32_mask(r, one) & ~below));
        }
      } else {
        doubt[q] = tie;
      }
      r = _mm512_mask_add_epi32(r, up, r, one);
      __m512i k = _mm512_add_epi32(_mm512_loadu_si512(a.viewJ + i), rowView);
      for (int wrap = 0; wrap < 2; ++wrap) {
        const __mmask16 over = _mm512_cmpge_epi32_mask(r, full);
        r = _mm512_mask_sub_epi32(r, over, r, full);
        k = _mm512_mask_add_epi32(k, over, k, one);
      }
      k = _mm512_mask_sub_epi32(k, _mm512_cmpge_epi32_mask(k, N), k, N);
      k = _mm512_mask_sub_epi32(k, _mm512_cmpge_epi32_mask(k, N), k, N);
      view1[q] = k;
      if (!HardEdge) {
        __m512i k2 = _mm512_add_epi32(k, aheadView);
        k2 = _mm512_mask_add_epi32(k2, _mm512_cmpge_epi32_mask(r, aheadStart), k2, one);
        view2[q] = _mm512_mask_sub_epi32(k2, _mm512_cmpge_epi32_mask(k2, N), k2, N);
        const __m512i d = _mm512_min_epi32(_mm512_sub_epi32(full, r), edgeCap);
        const __m512i x = _mm512_mullo_epi32(d, V);
        const __m512i g0 = DivideBy10000(x);
        const __m512i rest = _mm512_sub_epi32(x, _mm512_mullo_epi32(g0, full));
        __m512i g =
            _mm512_mask_add_epi32(g0, _mm512_cmpgt_epi32_mask(rest, _mm512_set1_epi32(5000)), g0, one);
        if (EdgeTies) {
          const __mmask16 edgeTie = _mm512_cmpeq_epi32_mask(rest, _mm512_set1_epi32(5000));
          __mmask16 left = edgeTie;
          if (EdgeTies == 2 || edgeTie) {
            // The multiplier of each lane's band binade; z from r times it (EdgeSideMultiplier).
            const __m512i mul = edgeSide.Of(0, q);
            const __m512i product = _mm512_mullo_epi32(r, mul);
            const __m512i halfStep = _mm512_set1_epi32(static_cast<int>(kEdgeHalfStep));
            const __mmask16 above = _mm512_cmplt_epu32_mask(
                _mm512_sub_epi32(product, halfStep), _mm512_set1_epi32(static_cast<int>(kEdgeAboveSpan)));
            const __mmask16 on = _mm512_cmplt_epu32_mask(_mm512_add_epi32(product, halfStep),
                                                         _mm512_add_epi32(halfStep, halfStep));
            const __mmask16 settled = Unsettled ? edgeTie & _mm512_test_epi32_mask(mul, mul) : edgeTie;
            g = _mm512_mask_add_epi32(g, settled & (above | (on & _mm512_test_epi32_mask(g, one))), g, one);
            left = edgeTie & ~settled;
          }
          if (Unsettled) unsettled |= std::uint64_t{left} << (16 * q);
        }
        edge[q] = g;
      }
    }
    // Each view's bytes under the 64 outputs, kept where the output takes that view.
    const __m512i k1s = LowBytes(view1), k2s = HardEdge ? k1s : LowBytes(view2);
    const __m512i index = _mm512_loadu_si512(a.windowIndex + i0);
    // Straight from the strips' rows; near a row's end the loads stop at its last byte.
    const std::int32_t start = a.windowStart[block], left = a.stripBytes - start;
    const std::uint64_t lowBytes = left >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    const std::uint64_t highBytes = left >= 2 * kBlock ? ~std::uint64_t{0}
                                    : left <= kBlock   ? 0
                                                       : (std::uint64_t{1} << (left - kBlock)) - 1;
    const bool inside = left >= 2 * kBlock;
    __m512i c1s = _mm512_setzero_si512(), c2s = c1s;
    for (std::int32_t v = 0; v < a.N; ++v) {
      const std::uint8_t* window = rows[v] + start;
      const __m512i picked =
          inside ? _mm512_permutex2var_epi8(_mm512_loadu_si512(window), index,
                                            _mm512_loadu_si512(window + kBlock))
                 : _mm512_permutex2var_epi8(_mm512_maskz_loadu_epi8(lowBytes, window), index,
                                            _mm512_maskz_loadu_epi8(highBytes, window + kBlock));
      const __m512i which = _mm512_set1_epi8(static_cast<char>(v));
      c1s = _mm512_mask_mov_epi8(c1s, _mm512_cmpeq_epi8_mask(k1s, which), picked);
      if (!HardEdge) c2s = _mm512_mask_mov_epi8(c2s, _mm512_cmpeq_epi8_mask(k2s, which), picked);
    }
    __m512i result = c1s;
    if (!HardEdge) {
      __m512i quarters[4];
      const __m128i c1q[4] = {_mm512_castsi512_si128(c1s), _mm512_extracti32x4_epi32(c1s, 1),
                              _mm512_extracti32x4_epi32(c1s, 2), _mm512_extracti32x4_epi32(c1s, 3)};
      const __m128i c2q[4] = {_mm512_castsi512_si128(c2s), _mm512_extracti32x4_epi32(c2s, 1),
                              _mm512_extracti32x4_epi32(c2s, 2), _mm512_extracti32x4_epi32(c2s, 3)};
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) {
        const __m512i c1 = _mm512_cvtepu8_epi32(c1q[q]);
        const __m512i c2 = _mm512_cvtepu8_epi32(c2q[q]);
        const __m512i g = edge[q];
        const __mmask16 edgeTie = EdgeTies && Unsettled ? static_cast<__mmask16>(unsettled >> (16 * q)) : 0;
        const __m512i w = WeightOf(g);
        __mmask16 halfWay;
        const __m512i byte = BlendOf(c1, c2, w, halfWay);
        if (EdgeTies && Unsettled && edgeTie) {
          // g or g + 1 as the chain rounds the tie: either is fine where both give this byte.
          __mmask16 otherHalfWay;
          const __m512i w2 = WeightOf(_mm512_add_epi32(g, one));
          const __m512i other = BlendOf(c1, c2, w2, otherHalfWay);
          // A half-way sum with an inexact weight, in either, may round either way: ExactByte
          // (which runs after the half-way bytes are put right, so it has the last word).
          doubt[q] |= edgeTie & (_mm512_cmpneq_epi32_mask(byte, other) | (otherHalfWay & InexactWeight(w2)) |
                                 (halfWay & InexactWeight(w)));
        }
        // Half-way sums are common (weight 5000 and an odd difference); those with a weight that
        // is not a multiple of 625 are rare, so only they take a branch.
        halfWayDoubt[q] = halfWay & InexactWeight(w);
        if (HalfWaysCommon || halfWayDoubt[q])
          halfWayKey[q] =
              _mm512_or_si512(w, _mm512_or_si512(_mm512_slli_epi32(c1, 14), _mm512_slli_epi32(c2, 22)));
        quarters[q] = byte;
      }
      result = LowBytes(quarters);
    }
    _mm512_mask_storeu_epi8(out + i0, inRun, result);
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      const __mmask16 runLanes = static_cast<__mmask16>(inRun >> (16 * q));
      const __m512i at = _mm512_add_epi32(lanes, _mm512_set1_epi32(i0 + 16 * q));
      // Compressed in a register and stored whole (the lists have a vector's room to spare): a
      // compressing store to memory is slow on some processors.
      if (const __mmask16 listed = doubt[q] & runLanes) [[unlikely]] {
        _mm512_storeu_si512(doubts.exact + doubts.exactCount, _mm512_maskz_compress_epi32(listed, at));
        doubts.exactCount += __builtin_popcount(listed);
      }
      // Where they are common, without a branch that would go both ways.
      const __mmask16 halfListed = halfWayDoubt[q] & runLanes;
      if (HalfWaysCommon || halfListed) {
        _mm512_storeu_si512(doubts.halfWay + doubts.halfWayCount,
                            _mm512_maskz_compress_epi32(halfListed, at));
        _mm512_storeu_si512(doubts.halfWayKey + doubts.halfWayCount,
                            _mm512_maskz_compress_epi32(halfListed, halfWayKey[q]));
        doubts.halfWayCount += __builtin_popcount(halfListed);
      }
    }
  }
}
#pragma GCC diagnostic pop

}  // namespace

WidePassFn WidePassFor(bool hardEdge, bool phaseTies, int edgeTies, bool unsettled, bool halfWaysCommon) {
  // A hard edge copies the first view: no edge distance, no blend. By phase ties.
  static constexpr WidePassFn kHardEdge[2] = {WidePass<true, false, 0, false>,
                                              WidePass<true, true, 0, false>};
  if (hardEdge) return kHardEdge[phaseTies];
  // By phase ties, edge ties (0, 1 or 2, and 3 or 4 for 1 or 2 with unsettled binades) and
  // half-way blends.
  static constexpr WidePassFn kPasses[2][5][2] = {
      {{WidePass<false, false, 0, false>, WidePass<false, false, 0, true>},
       {WidePass<false, false, 1, false, false>, WidePass<false, false, 1, true, false>},
       {WidePass<false, false, 2, false, false>, WidePass<false, false, 2, true, false>},
       {WidePass<false, false, 1, false>, WidePass<false, false, 1, true>},
       {WidePass<false, false, 2, false>, WidePass<false, false, 2, true>}},
      {{WidePass<false, true, 0, false>, WidePass<false, true, 0, true>},
       {WidePass<false, true, 1, false, false>, WidePass<false, true, 1, true, false>},
       {WidePass<false, true, 2, false, false>, WidePass<false, true, 2, true, false>},
       {WidePass<false, true, 1, false>, WidePass<false, true, 1, true>},
       {WidePass<false, true, 2, false>, WidePass<false, true, 2, true>}}};
  return kPasses[phaseTies][edgeTies + (unsettled ? 2 : 0)][halfWaysCommon];
}

}  // namespace vyrn::detail
#endif
