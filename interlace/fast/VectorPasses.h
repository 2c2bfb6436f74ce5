#pragma once
// The vector passes as the row driver sees them: entry points compiled for AVX2 (fast/Avx2*.cpp)
// and for AVX-512 (fast/Avx512Pass.cpp). Declaring them compiles no vector instruction; the
// driver calls them only where fast/Dispatch.h says the processor has the set.
#include <cstdint>

#include "interlace/fast/RowContract.h"

namespace vyrn::detail {

#if defined(__x86_64__) && defined(__GNUC__)
// ---- AVX2, 32 bytes ----

// The first pass of fast/PortablePasses.h compiled for AVX2: eight sub-pixels to a vector.
template <class Rem, bool Ties, class Pick = std::int32_t, bool TieProduct = false>
__attribute__((target("avx2"))) void PhasePassAvx2(
    const Rem* __restrict remJ, const std::int32_t* __restrict placeJ, const std::int32_t* __restrict viewJ,
    const std::int32_t* __restrict baseJ, std::int32_t count, Rem V, std::int32_t N, std::int32_t stripBytes,
    Rem rowRem, std::int32_t rowPlace, std::int32_t rowView, std::int32_t aheadStart, std::int32_t aheadView,
    const TieSides& tieSides, Pick* __restrict firstOut, Pick* __restrict secondOut,
    std::int32_t* __restrict placeOut);

// The first pass with views as bytes, for the window pass, written out in AVX2 (16 sub-pixels a
// round; writes up to 15 entries past the run).
template <bool Ties>
__attribute__((target("avx2"))) void ViewPhasePassAvx2(
    const std::int32_t* __restrict remJ, const std::int32_t* __restrict placeJ,
    const std::uint8_t* __restrict viewJ, const std::int32_t* __restrict baseJ, std::int32_t count,
    std::int32_t V, std::int32_t N, std::int32_t stripBytes, std::int32_t rowRem, std::int32_t rowPlace,
    std::int32_t rowView, std::int32_t aheadStart, std::int32_t aheadView, const TieSides& tieSides,
    std::uint8_t* __restrict firstOut, std::uint8_t* __restrict secondOut, std::int32_t* __restrict placeOut);
using ViewPass = decltype(&ViewPhasePassAvx2<true>);

// The second pass with gathers, eight bytes at a time, from the row of all views.
template <bool HardEdge>
__attribute__((target("avx2"))) std::int32_t BlendPassAvx2(const std::uint8_t* views,
                                                           const std::int32_t* first,
                                                           const std::int32_t* second,
                                                           const std::int32_t* place,
                                                           const std::int16_t* weight, std::int32_t count,
                                                           std::uint8_t* out, std::int32_t* doubts);

// How the window pass runs over a row, as the driver chose from the rows before: weights looked
// up (0) or computed with half-way sums rare (1), common (2), or common and often listed (3);
// some 16 outputs needing a second piece of 16 bytes; doubts common enough to list without
// branches; edge ties common enough to settle on every vector.
struct WindowChoice {
  int weights = 0;
  bool twoPieces = false, listCommon = false, tiesOften = false, halfWaysCommon = false;
};

// The window pass over the bytes [from, to) of a row: the blend without gathers (and, when the
// weights are computed, the edge weights first). Doubts are listed from `from` on, by their byte
// less `from`. Returns how many.
std::int32_t WindowBlendRunAvx2(bool hardEdge, const WindowRow& row, const std::int16_t* weight,
                                std::int32_t from, std::int32_t to, std::uint8_t* out, std::int32_t* doubts,
                                const WindowChoice& choice);

// One lane of the window pass's edge-tie side (fast/Avx2Blend.cpp), for the tests of it.
__attribute__((target("avx2"))) bool EdgeTieUpLane(std::int32_t r, std::int32_t g, std::uint32_t C);

// ---- AVX-512 with byte permutes, 64 bytes ----

// Both passes over the bytes [begin, end) of a row, 64 output bytes a step.
using WidePassFn = void (*)(const WideRun&, const std::uint8_t* const*, std::int32_t, std::int32_t,
                            std::uint8_t*, WideDoubts&);
// The 64-byte pass for a row: by hard edge, phase ties, edge ties (0 none, 1 few, 2 many), band
// binades without a tie constant, and half-way blends common.
WidePassFn WidePassFor(bool hardEdge, bool phaseTies, int edgeTies, bool unsettled, bool halfWaysCommon);
#else
using ViewPass = void;
#endif

}  // namespace vyrn::detail
