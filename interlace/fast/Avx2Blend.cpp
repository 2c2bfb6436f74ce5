// The second pass over a row in AVX2: the blend with gathers from the row of all views, and the
// window pass, which takes each view's bytes for 32 outputs from 32 bytes of its strip's row by
// byte shuffles and can compute the edge weights instead of looking them up.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "interlace/fast/PortablePasses.h"
#include "interlace/fast/TieSides.h"
#include "interlace/fast/VectorPasses.h"

namespace vyrn::detail {

namespace {

// Round(((10000 - w) c2 + w c1) / 10000), half-way to even, for the 16-bit halves (c2, c1) and
// (10000 - w, w) of each lane; `atHalf` gets the lanes whose sum is exactly half-way.
// The sum s = (10000 - w) c2 + w c1 <= 2550000 is exact as a float, and the float product
// fl(c s) with c = fl(1 / 10000) = 1 - delta over 10000, delta = 3472 / 2^37 < 2^-25, rounds to
// the nearest integer with the default rounding (half-way to even) exactly as s / 10000 does:
//  - away from half-way s / 10000 lies at least 1e-4 from the nearest half, and fl(c s) within
//    255.5 * 2^-23 < 3.1e-5 of s / 10000;
//  - at s / 10000 = n + 1/2, c s = (n + 1/2)(1 - delta) lies less than half a float spacing below
//    n + 1/2 (delta < 2^-25, and n + 1/2 is a float), so fl(c s) is n + 1/2 itself.
// The rest s - 10000 q is then +-5000 exactly where s is half-way.
__attribute__((target("avx2"))) inline __m256i BlendOfPairAvx2(__m256i pairC, __m256i pairW,
                                                               __m256i& atHalf) {
  static_assert(static_cast<long double>(1.0f / 10000) * 10000 == 1 - 3472.0L / (1ull << 37));
  const __m256i sum = _mm256_madd_epi16(pairC, pairW);
  const __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(1.0f / 10000)));
  const __m256i rest = _mm256_sub_epi32(sum, _mm256_mullo_epi32(q, _mm256_set1_epi32(10000)));
  atHalf = _mm256_cmpeq_epi32(_mm256_abs_epi32(rest), _mm256_set1_epi32(5000));
  return q;
}

// The same for the weight w; a kInDoubt entry's bits (w past 10000) give a meaningless sum, which
// is replaced.
__attribute__((target("avx2"))) inline __m256i BlendOfAvx2(__m256i pairC, __m256i w, __m256i& atHalf) {
  const __m256i pairW = _mm256_or_si256(
      _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(10000), w), _mm256_set1_epi32(0xFFFF)),
      _mm256_slli_epi32(w, 16));
  return BlendOfPairAvx2(pairC, pairW, atHalf);
}

}  // namespace

// The same pass eight bytes at a time with AVX2 gathers: the sums exact in integers and divided
// as BlendOfPairAvx2 divides them, so it gives the same bytes as the loop above (for kInDoubt,
// e = -1, the byte is replaced all the same). The pair (second, first) of bytes and of weights
// meet in one multiply-add of 16-bit halves: (10000 - w) * c2 + w * c1.
template <bool HardEdge>
__attribute__((target("avx2"))) std::int32_t BlendPassAvx2(const std::uint8_t* views,
                                                           const std::int32_t* first,
                                                           const std::int32_t* second,
                                                           const std::int32_t* place,
                                                           const std::int16_t* weight, std::int32_t count,
                                                           std::uint8_t* out, std::int32_t* doubts) {
  const __m256i low8 = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
  const int* viewWords = reinterpret_cast<const int*>(views);
  const int* weightWords = reinterpret_cast<const int*>(weight);
  std::int32_t found = 0, i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + i));
    const __m256i c1 = _mm256_and_si256(
        _mm256_i32gather_epi32(viewWords, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i)), 1),
        low8);
    __m256i bytes;
    int doubt;
    if (HardEdge) {
      bytes = c1;
      doubt = _mm256_movemask_ps(_mm256_castsi256_ps(r));  // r < 0
    } else {
      const __m256i c2 = _mm256_and_si256(
          _mm256_i32gather_epi32(viewWords, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i)),
                                 1),
          low8);
      __m256i e = _mm256_i32gather_epi32(weightWords, _mm256_add_epi32(r, one), 2);
      e = _mm256_srai_epi32(_mm256_slli_epi32(e, 16), 16);
      __m256i atHalf;
      bytes = BlendOfAvx2(_mm256_or_si256(c2, _mm256_slli_epi32(c1, 16)),
                          _mm256_and_si256(e, _mm256_set1_epi32(kWeightBits)), atHalf);
      const __m256i inexact =
          _mm256_cmpgt_epi32(_mm256_and_si256(e, _mm256_set1_epi32(kExact)), _mm256_setzero_si256());
      doubt = _mm256_movemask_ps(_mm256_castsi256_ps(
          _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), e), _mm256_and_si256(atHalf, inexact))));
    }
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    while (doubt) [[unlikely]] {
        doubts[found++] = i + __builtin_ctz(static_cast<unsigned>(doubt));
        doubt &= doubt - 1;
      }
  }
  return BlendPass<HardEdge>(OffsetPick{views, first, second}, place, weight, i, count, out, doubts, found);
}

template std::int32_t BlendPassAvx2<false>(const std::uint8_t*, const std::int32_t*, const std::int32_t*,
                                           const std::int32_t*, const std::int16_t*, std::int32_t,
                                           std::uint8_t*, std::int32_t*);
template std::int32_t BlendPassAvx2<true>(const std::uint8_t*, const std::int32_t*, const std::int32_t*,
                                          const std::int32_t*, const std::int16_t*, std::int32_t,
                                          std::uint8_t*, std::int32_t*);

namespace {

// For each set of eight lanes (bit l for lane l), the lanes in order, then the others.
struct LanesToFront {
  std::array<std::array<std::uint8_t, 8>, 256> order{};
  constexpr LanesToFront() {
    for (int set = 0; set < 256; ++set) {
      int n = 0;
      for (int l = 0; l < 8; ++l)
        if (set >> l & 1) order[set][n++] = static_cast<std::uint8_t>(l);
      for (int l = 0; l < 8; ++l)
        if (!(set >> l & 1)) order[set][n++] = static_cast<std::uint8_t>(l);
    }
  }
};
constexpr LanesToFront kLanesToFront;

// Appends first + l for every set bit l of `lanes` to the list. Where such bits are common,
// eight at a time (lanes below 256): packed to the front by a shuffle from the table and stored
// whole (the list has a vector's room to spare), without a branch that would go both ways.
template <bool Common>
__attribute__((target("avx2"))) inline std::int32_t ListLanes(std::int32_t* list, std::int32_t found,
                                                              std::uint32_t lanes, std::int32_t first) {
  if (Common) {
    const __m256i front = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLanesToFront.order[lanes].data())));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(list + found),
        _mm256_permutevar8x32_epi32(
            _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(first)), front));
    return found + __builtin_popcount(lanes);
  }
  while (lanes) [[unlikely]] {
      list[found++] = first + __builtin_ctz(lanes);
      lanes &= lanes - 1;
    }
  return found;
}

// 16 bytes from `low` and 16 from `high` as the two halves of one vector.
__attribute__((target("avx2"))) inline __m256i TwoWindows(const std::uint8_t* low, const std::uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Where an edge tie at place r with lower neighbour g rounds up, by the multiplier C of its band
// binade: the side z names, above or (on, to even) with g odd. The two tests of
// EdgeSideMultiplier as one: up where r C - H + 2H [g odd] lies below kEdgeAboveSpan + 2H [g odd]
// (unsigned), since the window of z = 0, [-H, H), ends where that of 1 <= z <= 312 begins;
// compared signed, both sides moved by 2^31.
__attribute__((target("avx2"))) inline __m256i EdgeTieUpAvx2(__m256i r, __m256i g, __m256i C) {
  const __m256i fromBase = _mm256_set1_epi32(static_cast<int>(0x80000000u - kEdgeHalfStep));
  const __m256i spanBase = _mm256_set1_epi32(static_cast<int>(kEdgeAboveSpan + 0x80000000u));
  const __m256 twoHalfSteps = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(2 * kEdgeHalfStep)));
  const __m256i odd2 = _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_setzero_ps(), twoHalfSteps, _mm256_castsi256_ps(_mm256_slli_epi32(g, 31))));
  const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, C), fromBase), odd2);
  return _mm256_cmpgt_epi32(_mm256_add_epi32(spanBase, odd2), at);
}

// The weights of the window pass's blocks that hold bytes of [from, to), as pairs for its
// multiply-add, in the blend's order (quarters of each block of 32): g = Round(d V / 10000), d =
// 10000 - r, below the cap (past it g > 10001, a copy, whatever d), sixteen bytes to a vector of
// 16-bit lanes, for V below 2^29. With V = 10000 Vq + Vr, d V / 10000 = d Vq + d Vr / 10000; for
// d <= 10001 and Vr < 10000, floor(d F / 2^16) with F = ceil(Vr 2^16 / 10000) is the quotient Q of
// d Vr by 10000 or Q + 1, since d F / 2^16 exceeds d Vr / 10000 by less than d / 2^16 < 1/6. The
// remainder d Vr - 10000 floor(d F / 2^16) then lies in [-10000, 10000): its 16-bit difference of
// products (mod 2^16) is exact as a signed value, negative exactly when the quotient is one too
// many. g = d Vq + Q + its rounding stays below 2^16 under the cap (d V < 10002 * 10000 + V), so
// it is compared unsigned. Every weight table holds EncodeWeight of that g at each place whose
// d V is not half-way (the tables differ only at edge ties), so those lanes give the same bytes.
// An edge tie below the cap takes its side from the multiplier in 32 bits, where the run has one,
// and is otherwise listed, as a lane with r = -1 is, to take its table entry after the pass
// (ListedBlend); a listed lane gets w = 0, so it never counts as half-way. Doubts of [from, to)
// are listed by their byte less `shift` (without a branch per doubt where they are common).
// TiesCommon: the multiplier's steps on every vector, not only on those with a tie (a branch that
// would go both ways). A separate pass from the blend, so that neither's chain of multiplies holds
// up the other's.
template <bool ListCommon, bool TiesCommon, bool Marks>
__attribute__((target("avx2"))) std::int32_t EdgeWeightsAvx2(const WindowRow& a, std::int32_t from,
                                                             std::int32_t to, std::int32_t* doubts,
                                                             std::int32_t found, std::int32_t shift) {
  const std::int32_t* const place = a.place;
  std::int32_t* const pairW = a.pairW;
  std::uint32_t* const inexact = a.inexact;
  const std::int32_t quotient = a.V / 10000, remainder = a.V % 10000;
  const __m256i vq = _mm256_set1_epi16(static_cast<std::int16_t>(quotient));
  const __m256i vr = _mm256_set1_epi16(static_cast<std::int16_t>(remainder));
  const __m256i factor =
      _mm256_set1_epi16(static_cast<std::int16_t>((std::int64_t{remainder} * 65536 + 9999) / 10000));
  const __m256i tenThousand = _mm256_set1_epi16(10000), half = _mm256_set1_epi16(5000);
  const __m256i cap = _mm256_set1_epi16(static_cast<std::int16_t>(a.edgeCap));
  const __m256i zero = _mm256_setzero_si256();
  const bool settle = a.edgeSideMul != 0;
  const __m256i sideMul = _mm256_set1_epi32(static_cast<int>(a.edgeSideMul));
  std::int32_t edgeTies = 0;
  for (std::int32_t i0 = from / 32 * 32; i0 < to; i0 += 32) {
    // The places as 32-bit quarters [4q, 4q + 4) and [16 + 4q, 20 + 4q), packed to 16 bits in
    // pairs: bytes 0 to 7 and 16 to 23, then 8 to 15 and 24 to 31.
    __m256i wide[4];
    for (int q = 0; q < 4; ++q)
      wide[q] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(place + i0 + 4 * q))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(place + i0 + 16 + 4 * q)), 1);
    __m256i listed[2], ties[2], exact[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i r = _mm256_packs_epi32(wide[2 * h], wide[2 * h + 1]);
      const __m256i d = _mm256_min_epi16(_mm256_sub_epi16(tenThousand, r), cap);
      __m256i q = _mm256_mulhi_epu16(d, factor);
      __m256i rest = _mm256_sub_epi16(_mm256_mullo_epi16(d, vr), _mm256_mullo_epi16(q, tenThousand));
      const __m256i over = _mm256_srai_epi16(rest, 15);
      q = _mm256_add_epi16(q, over);
      rest = _mm256_add_epi16(rest, _mm256_and_si256(over, tenThousand));
      const __m256i g0 = _mm256_add_epi16(_mm256_mullo_epi16(d, vq), q);
      // An edge tie and r = -1 take the weight table's entry after the pass; from the cap on a
      // lane is a copy whichever way its sum rounds.
      const __m256i tie = _mm256_and_si256(_mm256_cmpeq_epi16(rest, half), _mm256_cmpgt_epi16(cap, d));
      __m256i g = _mm256_sub_epi16(g0, _mm256_cmpgt_epi16(rest, half));
      listed[h] = _mm256_srai_epi16(r, 15);
      ties[h] = tie;
      if (settle) {
        // At a tie g = g0; the side in 32 bits, lanes as the quarters hold them.
        if (TiesCommon || !_mm256_testz_si256(tie, tie)) {
          const __m256i up =
              _mm256_packs_epi32(EdgeTieUpAvx2(wide[2 * h], _mm256_unpacklo_epi16(g0, zero), sideMul),
                                 EdgeTieUpAvx2(wide[2 * h + 1], _mm256_unpackhi_epi16(g0, zero), sideMul));
          g = _mm256_sub_epi16(g, _mm256_and_si256(tie, up));
        }
      } else {
        listed[h] = _mm256_or_si256(listed[h], tie);
      }
      // EncodeWeight without its kExact flag: a copy past 10000, 0 at 10000; 0 where listed.
      const __m256i w = _mm256_andnot_si256(
          listed[h],
          _mm256_min_epu16(_mm256_andnot_si256(_mm256_cmpeq_epi16(g, tenThousand), g), tenThousand));
      if (Marks) {
        // 625 divides w exactly when w times its inverse mod 2^16 is at most 65535 / 625.
        const __m256i scaled = _mm256_mullo_epi16(w, _mm256_set1_epi16(32401));
        exact[h] = _mm256_cmpeq_epi16(_mm256_min_epu16(scaled, _mm256_set1_epi16(104)), scaled);
      }
      const __m256i rest16 = _mm256_sub_epi16(tenThousand, w);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairW + i0 + 16 * h), _mm256_unpacklo_epi16(rest16, w));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairW + i0 + 16 * h + 8),
                          _mm256_unpackhi_epi16(rest16, w));
    }
    // Bytes in order: 0 to 7, 8 to 15 | 16 to 23, 24 to 31. (A listed lane has w = 0: exact.)
    if (Marks)
      inexact[i0 / 32] =
          ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(exact[0], exact[1])));
    std::uint32_t lanes =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(listed[0], listed[1])));
    if (!settle) {
      const std::uint32_t tieLanes =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(ties[0], ties[1])));
      if (tieLanes) [[unlikely]]
        edgeTies += __builtin_popcount(tieLanes);
    }
    // The lanes of [from, to): all but at the run's two ends.
    if (i0 < from || i0 + 32 > to) [[unlikely]]
      lanes &= (from - i0 > 0 ? ~0u << (from - i0) : ~0u) & (to - i0 < 32 ? ~(~0u << (to - i0)) : ~0u);
    if (ListCommon)
      for (int q = 0; q < 4; ++q)
        found = ListLanes<true>(doubts, found, (lanes >> (8 * q)) & 0xFF, i0 + 8 * q - shift);
    else
      found = ListLanes<false>(doubts, found, lanes, i0 - shift);
  }
  *a.edgeTies += edgeTies;
  return found;
}

// BlendPassAvx2 for the bytes [from, to), by blocks of 32, without gathering the views' bytes:
// the 16 outputs of each half of a block take them from 32 bytes of each strip's row (two byte
// shuffles; TwoPieces when some 16 outputs need the second 16 bytes), kept where k or k2 names
// the view. The same sums as BlendPass, divided by BlendOfPairAvx2, so the same bytes. Doubts are listed by
// their byte less `shift`; where they are common (ListCommon), without a branch per doubt, which
// would go both ways.
// With Computed, the weights are those EdgeWeightsAvx2 computed, which also listed the doubts;
// this pass lists only the half-way sums for HalfWayByte. Where they are common (HalfWays 1), the
// 625 test is the weights pass's mark of each byte, not worked out where a block has one; 2: and
// the listing on every quarter, not only where some lane needs HalfWayByte (branches that would go
// both ways).
template <bool HardEdge, bool TwoPieces, bool ListCommon, bool Computed = false, int HalfWays = 0>
__attribute__((target("avx2"))) std::int32_t WindowBlendAvx2(const WindowRow& a, const std::int16_t* weight,
                                                             std::int32_t from, std::int32_t to,
                                                             std::uint8_t* out, std::int32_t* doubts,
                                                             std::int32_t found, std::int32_t shift) {
  const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
  const int* weightWords = reinterpret_cast<const int*>(weight);
  // Counted here and written back once, off the chain of every vector.
  std::int32_t halfWayBlocks = 0, halfWays = *a.halfWayCount;
  const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                        20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  // In locals: the byte stores could alias the row's fields. Up to eight views' rows too.
  const std::uint8_t *const first = a.first, *const second = a.second;
  const std::uint8_t *const halfLow = a.halfLow, *const halfHigh = a.halfHigh;
  const std::int32_t *const halfStart = a.halfStart, *const place = a.place, *const pairWs = a.pairW;
  const std::uint32_t* const inexact = a.inexact;
  std::int32_t *const halfWay = a.halfWay, *const halfWayKey = a.halfWayKey;
  std::array<const std::uint8_t*, 8> rows8{};
  for (std::int32_t v = 0; v < std::min(a.N, 8); ++v) rows8[v] = a.rows[v];
  // The bytes c1 and c2 of the views k and k2 for the 32 outputs of a block.
  const auto viewBytes = [&](std::int32_t block, __m256i & c1s, __m256i & c2s)
      __attribute__((target("avx2"))) {
    const std::int32_t i0 = 32 * block;
    const __m256i k1s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i0));
    const __m256i k2s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i0));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halfLow + i0));
    const __m256i high =
        TwoPieces ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halfHigh + i0)) : zero;
    const std::int32_t s0 = halfStart[2 * block], s1 = halfStart[2 * block + 1];
    const auto pick = [&](std::int32_t v) __attribute__((target("avx2"))) {
      const std::uint8_t* row = a.N <= 8 ? rows8[v] : a.rows[v];
      const __m256i picked = _mm256_shuffle_epi8(TwoWindows(row + s0, row + s1), low);
      return TwoPieces ? _mm256_or_si256(picked,
                                         _mm256_shuffle_epi8(TwoWindows(row + s0 + 16, row + s1 + 16), high))
                       : picked;
    };
    c1s = zero, c2s = zero;
    if (a.N <= 8) {
      // Up to eight views by a tree of blends on the bits of k and k2 (bit b moved to each byte's
      // top bit), views 2j and 2j + 1 first: one blend per view and view number instead of a
      // compare and a blend. Views past N stand in for none (k < N).
      const __m256i bit1[3] = {_mm256_slli_epi16(k1s, 7), _mm256_slli_epi16(k1s, 6),
                               _mm256_slli_epi16(k1s, 5)};
      const __m256i bit2[3] = {_mm256_slli_epi16(k2s, 7), _mm256_slli_epi16(k2s, 6),
                               _mm256_slli_epi16(k2s, 5)};
      __m256i quad1 = zero, quad2 = zero;  // views 0 to 3
      for (std::int32_t v = 0; v < a.N; v += 4) {
        const __m256i p0 = pick(v), p1 = v + 1 < a.N ? pick(v + 1) : p0;
        const __m256i p2 = v + 2 < a.N ? pick(v + 2) : p1, p3 = v + 3 < a.N ? pick(v + 3) : p2;
        const __m256i low1 = _mm256_blendv_epi8(p0, p1, bit1[0]), high1 = _mm256_blendv_epi8(p2, p3, bit1[0]);
        const __m256i four1 = _mm256_blendv_epi8(low1, high1, bit1[1]);
        __m256i four2 = zero;
        if (!HardEdge)
          four2 = _mm256_blendv_epi8(_mm256_blendv_epi8(p0, p1, bit2[0]), _mm256_blendv_epi8(p2, p3, bit2[0]),
                                     bit2[1]);
        if (v == 0) {
          quad1 = c1s = four1;
          quad2 = c2s = four2;
        } else {
          c1s = _mm256_blendv_epi8(quad1, four1, bit1[2]);
          if (!HardEdge) c2s = _mm256_blendv_epi8(quad2, four2, bit2[2]);
        }
      }
    } else {
      for (std::int32_t v = 0; v < a.N; ++v) {
        const __m256i picked = pick(v);
        const __m256i which = _mm256_set1_epi8(static_cast<char>(v));
        c1s = _mm256_blendv_epi8(c1s, picked, _mm256_cmpeq_epi8(k1s, which));
        if (!HardEdge) c2s = _mm256_blendv_epi8(c2s, picked, _mm256_cmpeq_epi8(k2s, which));
      }
    }
  };
  // Each block's views are picked one block ahead of its sums, so that the two chains of
  // dependent steps overlap.
  __m256i c1s = zero, c2s = zero;
  if (from < to) viewBytes(from / 32, c1s, c2s);
  for (std::int32_t block = from / 32; 32 * block < to; ++block) {
    __m256i c1Next = zero, c2Next = zero;
    if (32 * (block + 1) < to) viewBytes(block + 1, c1Next, c2Next);
    const std::int32_t i0 = 32 * block;
    // A block the run's start or end cuts: the other bytes stay as the row's other runs wrote
    // them, and only the run's are listed.
    const bool cut = i0 < from || i0 + 32 > to;
    __m256i keep = _mm256_set1_epi8(-1);
    if (cut) {
      const int low = std::max(from - i0, 0), high = std::min(to - i0, 32);
      keep = _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(low)), iota),
                                 _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high)), iota));
    }
    const std::uint32_t keepBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(keep));
    std::uint32_t doubt = 0;
    __m256i bytes = c1s;
    if (HardEdge) {
      for (int q = 0; q < 4; ++q)
        doubt |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + i0 + 8 * q)))))  // r < 0
                 << (8 * q);
    } else {
      // The bytes as 16-bit halves in the order of the byte unpacks: quarter q holds bytes 4q to
      // 4q + 3 and 16 + 4q to 19 + 4q, so that the packs at the end give the bytes in order.
      const __m256i c1Low = _mm256_unpacklo_epi8(c1s, zero), c1High = _mm256_unpackhi_epi8(c1s, zero);
      const __m256i c2Low = _mm256_unpacklo_epi8(c2s, zero), c2High = _mm256_unpackhi_epi8(c2s, zero);
      __m256i quarter[4];
      // (c2, c1) as the two 16-bit halves of each lane.
      const __m256i pairC[4] = {_mm256_unpacklo_epi16(c2Low, c1Low), _mm256_unpackhi_epi16(c2Low, c1Low),
                                _mm256_unpacklo_epi16(c2High, c1High), _mm256_unpackhi_epi16(c2High, c1High)};
      if (Computed) {
        // The four quarters' sums first and one branch on half-way sums for the block, so that
        // the quarters' chains overlap.
        __m256i pairW[4], atHalf[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
          pairW[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairWs + i0 + 8 * q));
          quarter[q] = BlendOfPairAvx2(pairC[q], pairW[q], atHalf[q]);
        }
        // A half-way sum is a doubt where 625 does not divide the weight. Those go to HalfWayByte
        // with their weight and bytes, packed as w | c1 << 14 | c2 << 22: the lanes of quarter q
        // in `lanes`.
        const auto listHalfWays = [&](int q, std::uint32_t lanes) __attribute__((target("avx2"))) {
          const __m256i key =
              _mm256_or_si256(_mm256_srli_epi32(pairW[q], 16),
                              _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(pairC[q], 16), 14),
                                              _mm256_slli_epi32(pairC[q], 22)));
          const __m256i at =
              _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19), _mm256_set1_epi32(i0 + 4 * q));
          const __m256i front = _mm256_cvtepu8_epi32(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLanesToFront.order[lanes].data())));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(halfWay + halfWays),
                              _mm256_permutevar8x32_epi32(at, front));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(halfWayKey + halfWays),
                              _mm256_permutevar8x32_epi32(key, front));
          halfWays += __builtin_popcount(lanes);
        };
        // A block's bits of byte order as quarter q's lanes.
        const auto quarterOf = [](std::uint32_t bits, int q) {
          return (bits >> (4 * q) & 0xF) | (bits >> (16 + 4 * q) & 0xF) << 4;
        };
        if (HalfWays == 0) {
          // Rare: the 625 test only in a block with a half-way sum, w times the inverse of 625 mod
          // 2^32 above (2^32 - 1) / 625. (A listed lane has w = 0, never half-way.)
          const std::uint32_t halfBits =
              static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(
                  _mm256_or_si256(atHalf[0], atHalf[1]), _mm256_or_si256(atHalf[2], atHalf[3])))));
          if (halfBits) {
            ++halfWayBlocks;
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
              const __m256i scaled =
                  _mm256_mullo_epi32(_mm256_srli_epi32(pairW[q], 16), _mm256_set1_epi32(0x3AFB7E91));
              const __m256i exact =
                  _mm256_cmpeq_epi32(_mm256_min_epu32(scaled, _mm256_set1_epi32(6871947)), scaled);
              const std::uint32_t lanes = static_cast<std::uint32_t>(_mm256_movemask_ps(
                                              _mm256_castsi256_ps(_mm256_andnot_si256(exact, atHalf[q])))) &
                                          quarterOf(keepBits, q);
              if (lanes) listHalfWays(q, lanes);
            }
          }
        } else if (HalfWays == 1) {
          // Common: the bytes the weights pass marked, in byte order (0 to 7, 8 to 15 | 16 to 23, 24
          // to 31), and one branch for the block.
          const std::uint32_t halfBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(
              _mm256_packs_epi32(atHalf[0], atHalf[1]), _mm256_packs_epi32(atHalf[2], atHalf[3]))));
          halfWayBlocks += halfBits != 0;
          const std::uint32_t halfLanes = halfBits & inexact[block] & keepBits;
          if (halfLanes)
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
              if (const std::uint32_t lanes = quarterOf(halfLanes, q)) listHalfWays(q, lanes);
        } else {
          // Common and often listed: every quarter, without a branch.
          const std::uint32_t marked = inexact[block] & keepBits;
          std::uint32_t halfBits = 0;
#pragma GCC unroll 4
          for (int q = 0; q < 4; ++q) {
            const std::uint32_t half =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(atHalf[q])));
            halfBits |= half;
            listHalfWays(q, half & quarterOf(marked, q));
          }
          halfWayBlocks += halfBits != 0;
        }
        // The weights pass listed the doubts.
      } else {
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
          const __m256i r = _mm256_inserti128_si256(
              _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(place + i0 + 4 * q))),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(place + i0 + 16 + 4 * q)), 1);
          __m256i e = _mm256_i32gather_epi32(weightWords, _mm256_add_epi32(r, one), 2);
          e = _mm256_srai_epi32(_mm256_slli_epi32(e, 16), 16);
          __m256i atHalf;
          quarter[q] = BlendOfAvx2(pairC[q], _mm256_and_si256(e, _mm256_set1_epi32(kWeightBits)), atHalf);
          const __m256i inexact = _mm256_cmpgt_epi32(_mm256_and_si256(e, _mm256_set1_epi32(kExact)), zero);
          const std::uint32_t lanes = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
              _mm256_or_si256(_mm256_cmpgt_epi32(zero, e), _mm256_and_si256(atHalf, inexact)))));
          doubt |= (lanes & 0xF) << (4 * q) | (lanes >> 4) << (16 + 4 * q);
        }
      }
      bytes = _mm256_packus_epi16(_mm256_packus_epi32(quarter[0], quarter[1]),
                                  _mm256_packus_epi32(quarter[2], quarter[3]));
    }
    if (cut) {
      bytes = _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i0)), bytes, keep);
      doubt &= keepBits;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i0), bytes);
    if (ListCommon)
      for (int q = 0; q < 4; ++q)
        found = ListLanes<true>(doubts, found, (doubt >> (8 * q)) & 0xFF, i0 + 8 * q - shift);
    else
      found = ListLanes<false>(doubts, found, doubt, i0 - shift);
    c1s = c1Next;
    c2s = c2Next;
  }
  *a.halfWayBlocks += halfWayBlocks;
  *a.halfWayCount = halfWays;
  return found;
}

}  // namespace

std::int32_t WindowBlendRunAvx2(bool hardEdge, const WindowRow& row, const std::int16_t* weight,
                                std::int32_t from, std::int32_t to, std::uint8_t* out, std::int32_t* doubts,
                                const WindowChoice& c) {
  using Pass = std::int32_t (*)(const WindowRow&, const std::int16_t*, std::int32_t, std::int32_t,
                                std::uint8_t*, std::int32_t*, std::int32_t, std::int32_t);
  // A hard edge copies the first view: its weights are never computed. By two pieces, by doubts
  // common.
  static constexpr Pass kHardEdge[2][2] = {
      {WindowBlendAvx2<true, false, false>, WindowBlendAvx2<true, false, true>},
      {WindowBlendAvx2<true, true, false>, WindowBlendAvx2<true, true, true>}};
  if (hardEdge) return kHardEdge[c.twoPieces][c.listCommon](row, weight, from, to, out, doubts, 0, from);
  // By weights looked up, or computed with half-way sums rare, common, or common and often
  // for HalfWayByte; by two pieces; by doubts common (computed: the doubts are listed by
  // EdgeWeightsAvx2 first).
  static constexpr Pass kPasses[4][2][2] = {
      {{WindowBlendAvx2<false, false, false>, WindowBlendAvx2<false, false, true>},
       {WindowBlendAvx2<false, true, false>, WindowBlendAvx2<false, true, true>}},
      {{WindowBlendAvx2<false, false, false, true>, WindowBlendAvx2<false, false, false, true>},
       {WindowBlendAvx2<false, true, false, true>, WindowBlendAvx2<false, true, false, true>}},
      {{WindowBlendAvx2<false, false, false, true, 1>, WindowBlendAvx2<false, false, false, true, 1>},
       {WindowBlendAvx2<false, true, false, true, 1>, WindowBlendAvx2<false, true, false, true, 1>}},
      {{WindowBlendAvx2<false, false, false, true, 2>, WindowBlendAvx2<false, false, false, true, 2>},
       {WindowBlendAvx2<false, true, false, true, 2>, WindowBlendAvx2<false, true, false, true, 2>}}};
  std::int32_t got = 0;
  if (c.weights > 0) {
    using Weights = std::int32_t (*)(const WindowRow&, std::int32_t, std::int32_t, std::int32_t*,
                                     std::int32_t, std::int32_t);
    static constexpr Weights kWeights[2][2][2] = {
        {{EdgeWeightsAvx2<false, false, false>, EdgeWeightsAvx2<false, false, true>},
         {EdgeWeightsAvx2<false, true, false>, EdgeWeightsAvx2<false, true, true>}},
        {{EdgeWeightsAvx2<true, false, false>, EdgeWeightsAvx2<true, false, true>},
         {EdgeWeightsAvx2<true, true, false>, EdgeWeightsAvx2<true, true, true>}}};
    got = kWeights[c.listCommon][c.tiesOften][c.halfWaysCommon](row, from, to, doubts, got, from);
  }
  return kPasses[c.weights][c.twoPieces][c.listCommon](row, weight, from, to, out, doubts, got, from);
}

__attribute__((target("avx2"))) bool EdgeTieUpLane(std::int32_t r, std::int32_t g, std::uint32_t C) {
  return _mm256_movemask_ps(_mm256_castsi256_ps(EdgeTieUpAvx2(_mm256_set1_epi32(r), _mm256_set1_epi32(g),
                                                              _mm256_set1_epi32(static_cast<int>(C))))) != 0;
}

}  // namespace vyrn::detail
#endif
