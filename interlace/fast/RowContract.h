#pragma once
// The fast stage 3, row by row: what every pass over a row is handed, what it writes and what it
// leaves to the exact step. The passes differ in width (portable, AVX2, AVX-512) and in how they
// get there, never in these terms:
//
//  - In: the merge's tables (IntegerSetup: the J part of the phase for the sub-pixel at every
//    byte of a row, the weights by place, the tie sides, the windows), the row's part of the
//    phase (its remainder by V and its quotient as place and view, from RowTerm) and a run of
//    whole pixels [begin, end) of the row in which D' and the tie sides stay the same.
//  - Out: every byte of the run, in byte order (byte i is sub-pixel SubPixelAt(i)), as the
//    integers give it: the copy or the blend of the views k and k2, rounded from the exact sum.
//  - Listed: the bytes the integers cannot settle, by their byte in the row: a tie of the phase
//    or of the edge distance whose side the pass was not given (weight entry kInDoubt, place
//    -1), and a half-way sum whose weight 625 does not divide (kExact). The row driver settles
//    them afterwards, in that order: the half-way sums by HalfWayByte, the rest by ExactByte, so
//    the exact step has the last word on every byte it is handed.
// A pass may write a listed byte with any value; it may not leave a byte of its run unwritten
// or list a byte outside it.
#include <array>
#include <cstdint>
#include <vector>

#include "common/PhaseRounding.h"
#include "interlace/EngineDetail.h"

namespace vyrn::detail {

// ---------------------------------------------------------------------------------------------
// The integer form of stage 3, and why it gives the reference's bytes.
//
// With u = J * A + R * 10000 and V = ViewStep, every quantity of a sub-pixel is a rounding of a
// ratio of integers:
//   f  = Round(u * 10000 / V)                    fractional part a multiple of 1/V
//   k  = (f div 10000) mod N
//   g  = Round((10000 - r) * V / 10000)          r = f mod 10000; fraction a multiple of 1/10000
//   k2 = ((f + D') div 10000) mod N              D' = D or D + 1, common/PhaseRounding.h
//   byte = Round(((10000 - g) * c2 + g * c1) / 10000)     (g taken as 0 when it is 10000)
// The extended-precision chain computes each of them with a small error; a rounding can come out
// differently only if the exact value lies closer to a rounding boundary than that error. Within
// the range below (1 <= V <= 2^40, 1 <= A and u <= 2^47, so u * 10000 < 2^61):
//   f:  two roundings, relative error < 2^-63, absolute < f * 2^-63 ~ u * 10000 / V * 2^-63,
//       less than 1/(2V), the least distance of a non-tie from a half. At a tie u * 10000 mod V =
//       V/2 the chain's side is a function of t = 2m + 1 (m the lower neighbour) through t mod
//       625 and the binades of t and t / 625 (PhaseTieSide): the first pass takes it from a table
//       by m mod 625 and m's parity, one per run of m between those binades' starts.
//   k:  f / 10000 < 2^48 has an ulp of at most 2^-15, far below the 1/10000 that separates
//       f / 10000 from the next integer, so Trunc gives f div 10000.
//   g:  Frac(f / 10000) is r / 10000 off by at most half an ulp of f / 10000 (2^-64 * f / 10000),
//       1 - Frac is exact for f >= 10000 and off by 2^-65 below; times V and rounded, the error is
//       below V * f * 2^-63 / 10000 + V * 2^-63 < 3e-5, under the 1/10000 between the exact value
//       and a half. At a tie (10000 - r) * V mod 10000 = 5000 the side depends on r and the binade
//       of f div 10000 alone (EdgeTieSide): decided per merge for every binade the merge reaches.
//   k2: exact with D' (PhaseRounding.h): D below a threshold of f, D + 1 from it on.
//   byte: w = Frac(fl(g / 10000)) (0 at g = 10000), 1 - w, two products and a sum err by less
//       than 2^-54 in all, and the exact value is a multiple of 1/10000. At exactly half-way with
//       g a multiple of 625, g / 10000 = j / 16 and every step is exact: ties to even. Only a
//       half-way byte with another g is left to its own step (BlendByte), which depends on g, c1
//       and c2 alone; it needs g(c1 - c2) = 5000 mod 10000 with 625 not dividing g, so c1 - c2 a
//       multiple of 5, 25 or 125: rare.
// Outside the range the whole picture takes the reference chain.
//
// No division per sub-pixel: u * 10000 = J * A * 10000 + R * 10^8, and the quotient and
// remainder by V of the J part are the same for every row, so they are tabled once per merge;
// each row adds its own R part with one carry. Only the quotient mod 10000 * N is kept, as the
// view k and the place r within it, which is all that k, g and k2 need. g depends on r alone
// (or, at a tie, on r and the band's binade: then one table per binade), so a table of 10000
// entries per merge gives it. A row is cut into runs of whole pixels where D', the tie table and
// the binade stay the same; the few pixels at the cuts, and half-way bytes with a weight that is
// not a multiple of 625, are decided by ExactByte and HalfWayByte from the same tables, never by
// the chain. Everything after the tables is integer arithmetic (the half-way bytes take the
// chain's two products and sum from tabled weights), so the AVX2 versions of the passes give the
// same bytes as the portable ones.
// ---------------------------------------------------------------------------------------------

// ---- Weight entries: a byte's first-view weight as the tables and the passes hand it on ----

constexpr std::int16_t kCopy = 10000;     // g > 10000 whatever f: the first view, weight 1
constexpr std::int16_t kExact = 1 << 14;  // flag: the weight is not a multiple of 625, so a sum
                                          // exactly half-way is left to ExactByte
constexpr std::int16_t kWeightBits = kExact - 1;
constexpr std::int16_t kInDoubt = -1;  // decided by ExactByte (a tie whose side the table cannot give)

// Sub-pixel J sits at byte J + 2 - 2s of its row; the integer passes work in byte order, so
// byte i of a row is sub-pixel SubPixelAt(i) (the same swap of red and blue, undone).
inline std::int32_t SubPixelAt(std::int32_t i) { return i + 2 - 2 * (i % 3); }

constexpr std::size_t kWeightEntries = 10002;  // by r + 1 for r = -1 .. 10000
constexpr std::int32_t kBlock = 64;            // output bytes per step of the 64-byte pass

// Per merge: what ExactByte needs to decide a sub-pixel the passes leave to it.
struct ExactSteps {
  std::int64_t A = 0, V = 0;
  std::int32_t N = 1;
  bool hardEdge = false;
  phase::AheadStep ahead;
  std::int32_t binades = 1;               // band binades the merge reaches: 0 .. binades - 1
  std::vector<std::int16_t> edgeTieRow;   // by r: row of `edgeSides`, or -1 (no tie at r)
  std::vector<phase::TieSide> edgeSides;  // by (row, binade)

  std::int64_t EdgeDistance(std::int64_t r, std::int64_t B) const {
    const std::int64_t m = (10000 - r) * V, q = m / 10000, rest = m - q * 10000;
    if (rest != 5000) return q + (rest > 5000 ? 1 : 0);
    if (q > 10000) return q;  // q or q + 1: a copy either way, and no side was tabled
    const std::int16_t row = edgeTieRow[r];
    return phase::ResolveTie(q, edgeSides[static_cast<std::size_t>(row) * binades + phase::BandBinade(B)]);
  }
};

// The J part of every row's phase, for the sub-pixel at each byte of a row: the quotient of
// J * A * 10000 by V, mod 10000 * N, as view (div 10000, mod N) and place (mod 10000), and the
// remainder. Rem is 32 bits when V is below 2^30, so that sums of two remainders stay in range
// and the first pass vectorises.
template <class Rem>
struct IntegerSetup {
  std::vector<Rem> remJ;                // (J * A * 10000) mod V
  std::int64_t remLattice = 1;          // every remJ is a multiple of this: gcd(A * 10000 mod V, V)
  std::vector<std::int32_t> placeJ;     // quotient mod 10000
  std::vector<std::int32_t> viewJ;      // quotient div 10000, mod N
  std::vector<std::uint8_t> viewBytes;  // the same as bytes, for the window pass's first pass (N <= 64)
  std::vector<std::int32_t> baseJ;      // byte of the sub-pixel in its strip's row: 3 * (J div N) + 2 - s
  // D' mod 10000 and D' div 10000 mod N, for D' = D (f below ahead.lateFrom) and D + 1.
  std::int32_t aheadPlace[2] = {0, 0}, aheadView[2] = {0, 0};
  std::int32_t stripBytes = 0;  // one strip row; the rows of all views lie end to end
  // By r + 1 for the place r = f mod 10000 (r = -1 marks a tie in f): the first view's weight in
  // 1/10000, Frac(g / 10000) for a blend (so 0 at g = 10000), kCopy when g > 10000, with kExact
  // set when the weight is not a multiple of 625; or kInDoubt when g is a tie whose side differs
  // between the binades the merge reaches. One spare entry at the end lets a 4-byte gather read
  // the last one.
  std::vector<std::int16_t> weight;
  // When some edge tie's side differs between binades: `weight` again for every band binade b
  // (bands B with BandBinade(B) = b), each with those ties settled, at b * kWeightEntries.
  std::vector<std::int16_t> binadeWeight;
  // When a tie in f can occur: the lower neighbours m where the key of PhaseTieSide changes
  // (powers of two, 312 and 625 times powers of two), and for the run of m below each bound and
  // the one from the last bound on, whether a tie goes up, by m mod 625 + 625 * (m mod 2).
  std::vector<std::int64_t> tieBounds;
  std::vector<std::int32_t> tieUp;  // filled by FillTieSides where a pass needs it
  // The same sides for the 64-byte pass, by run: the two constants of PhaseTieProduct; empty
  // where no tie in f can occur.
  std::vector<std::array<std::uint32_t, 2>> tieProduct;
  bool PhaseTies() const { return !tieProduct.empty(); }
  bool tieScalesHold = true;
  // The 64-byte pass picks each view's bytes for 64 output bytes from a 128-byte window of that
  // view's row: the window's start for every block of 64 bytes, and each byte's place in it.
  // `windowsFit` when every block's bytes lie within 128 bytes of its start (N of 2 and more).
  std::vector<std::int32_t> windowStart;
  std::vector<std::uint8_t> windowIndex;
  bool windowsFit = false;
  // The AVX2 pass picks each view's bytes for 16 outputs from 32 bytes of that view's row: where
  // they start for every 16 outputs, and each output's index into the first 16 and into the next
  // 16 (0x80, which picks 0, in the one that does not hold it). `halvesFit` when every 16 outputs'
  // bytes lie within 32 bytes (N of 2 and more), `halvesTwoPieces` when some need the second 16;
  // `halfBlocksInside` blocks of 32 outputs from the row's start read only inside the strips' rows.
  std::vector<std::int32_t> halfStart;
  std::vector<std::uint8_t> halfLow, halfHigh;
  bool halvesFit = false, halvesTwoPieces = false;
  std::int32_t halfBlocksInside = 0;
  // d = 10000 - r from this on gives g above 10001 for certain; below it d * V is exact in 32 bits.
  std::int32_t edgeCap = 0;
  bool edgeTies = false;  // some r with g <= 10001 has its edge distance exactly half-way
  // For each band binade b the merge reaches where every edge tie has the side that z = (r mod 625)
  // c mod 625, c = 2^(60 - b) mod 625, names: round(c 2^32 / 625), which the 64-byte pass
  // multiplies r by to find z (EdgeSideMultiplier); 0 where some tie differs (its ties are then
  // settled by ExactByte unless both roundings agree).
  std::vector<std::uint32_t> edgeSideMul;
  // More than one sub-pixel in 64 of a few sample rows meets an edge tie: then the 64-byte pass
  // settles ties on every vector, as a branch on them would go both ways.
  bool edgeTiesOften = false;
  ExactSteps exact;
};

// The merge's tables for a merge that FastMappingHolds covers (fast/Setup.cpp); the phase-tie
// table by run only where a pass looks the sides up rather than takes them from the run's
// constants.
template <class Rem>
IntegerSetup<Rem> MakeIntegerSetup(const MapJob& job, std::int32_t stripBytes);
template <class Rem>
void FillTieSides(IntegerSetup<Rem>& t);

// The sides of phase ties in a run of the first pass: the run's rows of tieUp, and its constants
// of PhaseTieProduct.
struct TieSides {
  const std::int32_t* up;
  std::uint32_t mul, add;
};

// What the AVX2 window pass reads of a row: the strips' rows, the views k and k2 and the place r
// of every byte from the first pass, and the setup's windows.
struct WindowRow {
  const std::uint8_t* const* rows;
  std::int32_t N;
  const std::uint8_t *first, *second;
  const std::int32_t* place;
  const std::int32_t* halfStart;
  const std::uint8_t *halfLow, *halfHigh;
  std::int32_t V, edgeCap;  // for weights computed, not looked up (V below 2^29)
  // Where the blend runs within one band binade (the rows are cut by binades where the tie sides
  // differ between them), its multiplier of the 64-byte pass (EdgeSideMultiplier) if that gives
  // the chain's side of every edge tie; 0 lists the ties instead.
  std::uint32_t edgeSideMul;
  std::int32_t* edgeTies;       // counts the lanes listed for an edge tie
  std::int32_t* halfWayBlocks;  // counts the blocks of 32 with a half-way sum (Computed)
  // Computed: the half-way sums with a weight that is not a multiple of 625, by byte and with
  // their weight and bytes, and how many (each list has a vector's room to spare).
  std::int32_t *halfWay, *halfWayKey, *halfWayCount;
  // Computed: the pairs (10000 - w, w) of every byte's weights, from EdgeWeightsAvx2, in its order,
  // and (where it marks them) for each block of 32 bytes the bytes whose weight 625 does not divide
  // (bit b for byte b).
  std::int32_t* pairW;
  std::uint32_t* inexact;
};

// Constants that change along a row at some sub-pixels J (in J order): `first` from the row's
// start, values[c] from cutJ[c] on.
template <int K>
struct Cuts {
  std::array<std::uint32_t, K> first;
  const std::int32_t* cutJ;
  const std::array<std::uint32_t, K>* values;
  std::int32_t count;
};

// What a run of the 64-byte pass needs besides the row of views: the J part of the phase, the
// row's part, D' and the tie sides of the run.
struct WideRun {
  const std::int32_t *remJ, *placeJ, *viewJ, *windowStart;
  const std::uint8_t* windowIndex;
  // Phase tie sides: PhaseTieProduct of the run of m at the row's start and from each sub-pixel J
  // where the row enters another run on. Edge tie sides: the multiplier of the band binade at the
  // row's start and from each J where a binade starts on (0 where its ties go to ExactByte unless
  // both roundings agree).
  Cuts<2> phaseTies;
  Cuts<1> edgeTies;
  std::int32_t V, N, stripBytes, rowRem, rowPlace, rowView, aheadStart, aheadView, edgeCap;
};

// Lanes the 64-byte pass leaves to the exact steps: `exact` for ExactByte, `halfWay` for a blend
// whose exact sum is half-way with a weight that is not a multiple of 625, with its weight and
// bytes packed as w | c1 << 14 | c2 << 22 for HalfWayByte.
struct WideDoubts {
  std::int32_t *exact, *halfWay, *halfWayKey;
  std::int32_t exactCount = 0, halfWayCount = 0;
};

}  // namespace vyrn::detail
