// The first pass over a row in AVX2: the portable pass compiled for it, and the pass that works
// out the views in bytes for the window pass.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>

#include "interlace/fast/PortablePasses.h"
#include "interlace/fast/TieSides.h"
#include "interlace/fast/VectorPasses.h"

namespace vyrn::detail {

// The first pass compiled for AVX2: the same code, eight sub-pixels to a vector.
template <class Rem, bool Ties, class Pick, bool TieProduct>
__attribute__((target("avx2"))) void PhasePassAvx2(
    const Rem* __restrict remJ, const std::int32_t* __restrict placeJ, const std::int32_t* __restrict viewJ,
    const std::int32_t* __restrict baseJ, std::int32_t count, Rem V, std::int32_t N, std::int32_t stripBytes,
    Rem rowRem, std::int32_t rowPlace, std::int32_t rowView, std::int32_t aheadStart, std::int32_t aheadView,
    const TieSides& tieSides, Pick* __restrict firstOut, Pick* __restrict secondOut,
    std::int32_t* __restrict placeOut) {
  PhasePass<Rem, Ties, Pick, TieProduct>(remJ, placeJ, viewJ, baseJ, count, V, N, stripBytes, rowRem,
                                         rowPlace, rowView, aheadStart, aheadView, tieSides, firstOut,
                                         secondOut, placeOut);
}

// The first pass with views as bytes for the window pass, written out for AVX2 rather than left
// to the compiler (which spills): the same steps, lane by lane, 16 sub-pixels a round. The last
// round writes up to 15 entries past the run, which the row's next run (they go in order) writes
// again; the tables and the row's outputs have room for it past the row's end. Without Ties a tie
// in f is marked r = -1; with them its side comes from the run's constants of PhasePassAvx2 with
// TieProduct. Unsigned compares are signed ones of both sides moved by 2^31, and "less N where at
// least N" is the unsigned minimum of k and k - N. The views are worked out in bytes from the
// places' wraps, from a byte table of the J part's views (`viewBytes`).
template <bool Ties>
__attribute__((target("avx2"))) void ViewPhasePassAvx2(
    const std::int32_t* __restrict remJ, const std::int32_t* __restrict placeJ,
    const std::uint8_t* __restrict viewJ, const std::int32_t* __restrict baseJ, std::int32_t count,
    std::int32_t V, std::int32_t N, std::int32_t stripBytes, std::int32_t rowRem, std::int32_t rowPlace,
    std::int32_t rowView, std::int32_t aheadStart, std::int32_t aheadView, const TieSides& tieSides,
    std::uint8_t* __restrict firstOut, std::uint8_t* __restrict secondOut,
    std::int32_t* __restrict placeOut) {
  // With x = remJ and s = rowRem (both below V), the quotient of x + s < 2V by V rounded is the
  // count of the halves V / 2 and 3V / 2 that x + s lies above: x > V div 2 - s and x > V + V div 2
  // - s, compares of x itself against the row's two bounds. The tie 2(x + s) = V or 3V is one x,
  // (V / 2 - s) mod V, when V is even (-1 for none). At a tie the count is the carry alone, so r
  // is the lower neighbour's place.
  const std::int32_t halfV = V / 2;
  const __m256i firstHalf = _mm256_set1_epi32(halfV - rowRem),
                secondHalf = _mm256_set1_epi32(V + halfV - rowRem);
  const __m256i tieAt = _mm256_set1_epi32(V % 2 != 0 ? -1 : (halfV - rowRem + V) % V);
  const __m256i vPlace = _mm256_set1_epi32(rowPlace);
  const __m256i aheadFrom = _mm256_set1_epi32(aheadStart - 1);
  const __m256i wrap = _mm256_set1_epi32(9999), wrapTwice = _mm256_set1_epi32(19999);
  const __m256i tenThousand = _mm256_set1_epi32(10000);
  const __m256i mul = _mm256_set1_epi32(static_cast<int>(tieSides.mul));
  const __m256i add = _mm256_set1_epi32(static_cast<int>(tieSides.add));
  const __m256i aboveBelow = _mm256_set1_epi32(static_cast<int>(kTieSpan + 0x80000000u));
  const __m256i belowShift = _mm256_set1_epi32(static_cast<int>(0x80000000u - kTieBelowFrom));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Each eight's wraps of the place (0, -1 or -2) and whether it is past D''s carry (0 or -1).
  const auto eight = [&](std::int32_t i, __m256i & wraps, __m256i & late) __attribute__((target("avx2"))) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(remJ + i));
    const __m256i tie = _mm256_cmpeq_epi32(x, tieAt);
    __m256i up = _mm256_cmpgt_epi32(x, secondHalf);
    __m256i r = _mm256_sub_epi32(
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(placeJ + i)), vPlace),
        _mm256_cmpgt_epi32(x, firstHalf));
    if (Ties) {
      // r < 20000 here, as PhaseTieProduct needs.
      const __m256i product = _mm256_add_epi32(_mm256_mullo_epi32(r, mul), add);
      const __m256i above = _mm256_cmpgt_epi32(aboveBelow, product);
      const __m256i below = _mm256_cmpgt_epi32(aboveBelow, _mm256_add_epi32(product, belowShift));
      const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(r, one), one);
      up =
          _mm256_or_si256(up, _mm256_and_si256(tie, _mm256_or_si256(above, _mm256_andnot_si256(below, odd))));
    }
    r = _mm256_sub_epi32(r, up);
    wraps = _mm256_add_epi32(_mm256_cmpgt_epi32(r, wrap), _mm256_cmpgt_epi32(r, wrapTwice));
    r = _mm256_add_epi32(r, _mm256_mullo_epi32(wraps, tenThousand));
    late = _mm256_cmpgt_epi32(r, aheadFrom);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(placeOut + i), Ties ? r : _mm256_or_si256(r, tie));
  };
  // The views in bytes, sixteen at a time: k and k2 stay below 3N + 2 <= 194, and k less N wraps
  // to at least 192 where k < N, so the unsigned minimum takes N off exactly where k >= N.
  const __m128i view8 = _mm_set1_epi8(static_cast<char>(rowView)), n8 = _mm_set1_epi8(static_cast<char>(N));
  const __m128i ahead8 = _mm_set1_epi8(static_cast<char>(aheadView));
  for (std::int32_t i = 0; i < count; i += 16) {
    __m256i wrapsA, lateA, wrapsB, lateB;
    eight(i, wrapsA, lateA);
    eight(i + 8, wrapsB, lateB);
    // Words [A 0-3, B 0-3 | A 4-7, B 4-7] of the wraps and of the late marks; bytes in dwords
    // wraps A 0-3, wraps B 0-3, late A 0-3, late B 0-3, wraps A 4-7, ...: put in order, the wraps'
    // 16 then the late marks'.
    const __m256i marks = _mm256_permutevar8x32_epi32(
        _mm256_packs_epi16(_mm256_packs_epi32(wrapsA, wrapsB), _mm256_packs_epi32(lateA, lateB)), order);
    __m128i k =
        _mm_sub_epi8(_mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(viewJ + i)), view8),
                     _mm256_castsi256_si128(marks));
    k = _mm_min_epu8(k, _mm_sub_epi8(k, n8));
    k = _mm_min_epu8(k, _mm_sub_epi8(k, n8));
    __m128i k2 = _mm_sub_epi8(_mm_add_epi8(k, ahead8), _mm256_extracti128_si256(marks, 1));
    k2 = _mm_min_epu8(k2, _mm_sub_epi8(k2, n8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(firstOut + i), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(secondOut + i), k2);
  }
  (void)baseJ, (void)stripBytes;
}

// The variants the row driver takes.
#define VYRN_PHASE_PASS_AVX2(Rem, Ties, Pick, TieProduct)                                           \
  template void PhasePassAvx2<Rem, Ties, Pick, TieProduct>(                                         \
      const Rem*, const std::int32_t*, const std::int32_t*, const std::int32_t*, std::int32_t, Rem, \
      std::int32_t, std::int32_t, Rem, std::int32_t, std::int32_t, std::int32_t, std::int32_t,      \
      const TieSides&, Pick*, Pick*, std::int32_t*);
#define VYRN_PHASE_PASSES_AVX2(Rem)                     \
  VYRN_PHASE_PASS_AVX2(Rem, false, std::int32_t, false) \
  VYRN_PHASE_PASS_AVX2(Rem, true, std::int32_t, false)  \
  VYRN_PHASE_PASS_AVX2(Rem, false, std::uint8_t, false) \
  VYRN_PHASE_PASS_AVX2(Rem, true, std::uint8_t, false)  \
  VYRN_PHASE_PASS_AVX2(Rem, true, std::uint8_t, true)
VYRN_PHASE_PASSES_AVX2(std::int32_t)
VYRN_PHASE_PASSES_AVX2(std::int64_t)
#undef VYRN_PHASE_PASSES_AVX2
#undef VYRN_PHASE_PASS_AVX2

template void ViewPhasePassAvx2<false>(const std::int32_t*, const std::int32_t*, const std::uint8_t*,
                                       const std::int32_t*, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t, const TieSides&, std::uint8_t*, std::uint8_t*,
                                       std::int32_t*);
template void ViewPhasePassAvx2<true>(const std::int32_t*, const std::int32_t*, const std::uint8_t*,
                                      const std::int32_t*, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, const TieSides&, std::uint8_t*, std::uint8_t*,
                                      std::int32_t*);

}  // namespace vyrn::detail
#endif
