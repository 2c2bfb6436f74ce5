// Stages 2 and 3: the interleaved sheet, and every output sub-pixel mapped along the slanted
// phase, the literal way over the sheet and the fast way straight from the strips.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>
#include <numeric>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/Error.h"
#include "common/PhaseRounding.h"
#include "interlace/EngineDetail.h"

namespace vyrn::detail {

Picture BuildInterleavedSheet(const std::vector<Picture>& strips, std::int32_t W,
                              const ProgressReport* progress) {
  const std::int64_t n = static_cast<std::int64_t>(strips.size());
  const std::int32_t H = strips.empty() ? 0 : strips[0].Height();
  const std::int64_t columns = 3 * std::int64_t{W} + n;
  Picture sheet(static_cast<std::int32_t>(columns), H);
  for (std::int64_t i = 0; i < n; ++i) {
    const Picture& strip = strips[i];
    // Sheet column c holds column c div N of strip c mod N; the last few columns have no source
    // column (c div N reaches StripWidth) and stay black: stage 3 never reads them.
    for (std::int64_t c = i; c < columns; c += n) {
      const std::int64_t q = c / n;
      if (q >= strip.Width()) break;
      for (std::int32_t y = 0; y < H; ++y) std::memcpy(sheet.Row(y) + 3 * c, strip.Row(y) + 3 * q, 3);
    }
    if (progress && *progress) (*progress)(Stage2Position(i + 1, n));
  }
  return sheet;
}

// SSE3's truncating store converts long double to integers without switching the x87 rounding
// mode (twice per conversion otherwise); the values are the same either way.
__attribute__((target_clones("sse3", "default"))) void MapFromSheet(const MapJob& job, const Picture& sheet,
                                                                    Picture& work) {
  if (job.W <= 0 || job.H <= 0) return;
  if (job.ViewStep == 0)
    SubPixelPhase(0, RowTerm(0, job.H, job.Flip), job.A, 0, job.N, job.HardEdge);  // fails
  const LiteralChain chain(job.A, job.ViewStep, job.N, job.HardEdge);
  for (std::int32_t y = 0; y < job.H; ++y) {
    const std::int32_t R = RowTerm(y, job.H, job.Flip);
    const std::uint8_t* row = sheet.Row(y);
    std::uint8_t* out = work.Row(y);
    for (std::int32_t J = 0, group = 0, inGroup = 0; J < 3 * job.W; ++J) {
      const std::int32_t s = J % 3;
      // pos(v) = 3 * (v + N * (J div N)) + 2 - s
      const std::uint8_t* base = row + 3 * std::int64_t{group} + 2 - s;
      out[J + 2 - 2 * s] = chain.Byte(J, R, [base](std::int64_t v) { return base[3 * v]; });
      if (++inGroup == job.N) inGroup = 0, group += job.N;
    }
  }
}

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
//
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
// ---------------------------------------------------------------------------------------------

// The places r = f mod 10000 that a phase f = Round(n / V) of the merge can take. Every n = u *
// 10000 is a multiple of L = gcd(A * 10^4, 10^8). With g = gcd(L, V), a = L / g and b = V / g,
// the phase of n = kL is Round(k a / b), and that of (k + b) L is a more; so the places are the
// Round(k a / b) for k < b plus multiples of a, mod 10000: r can be reached only where r mod G, G =
// gcd(a, 10000), is that of one of those b phases (both neighbours of a tie, whichever way the
// chain rounds it). For b above 20000 every place is taken as reached.
std::vector<bool> ReachedPlaces(std::int64_t A, std::int64_t V) {
  const std::int64_t L = std::gcd(A * 10000, std::int64_t{100000000}), g = std::gcd(L, V);
  const std::int64_t a = L / g, b = V / g, G = std::gcd(a, std::int64_t{10000});
  if (b > 20000) return std::vector<bool>(10000, true);
  std::vector<bool> residue(static_cast<std::size_t>(G), false);
  for (std::int64_t k = 0; k < b; ++k) {
    const std::int64_t twice = 2 * k * a + b, c = twice / (2 * b);
    residue[c % G] = true;
    if (twice % (2 * b) == 0 && c > 0) residue[(c - 1) % G] = true;
  }
  std::vector<bool> reached(10000);
  for (std::int64_t r = 0; r < 10000; ++r) reached[r] = residue[r % G];
  return reached;
}

namespace {

constexpr std::int64_t kIntegerLimit = std::int64_t{1} << 47;
constexpr std::int64_t kViewStepLimit = std::int64_t{1} << 40;
constexpr std::int16_t kCopy = 10000;     // g > 10000 whatever f: the first view, weight 1
constexpr std::int16_t kExact = 1 << 14;  // flag: the weight is not a multiple of 625, so a sum
                                          // exactly half-way is left to ExactByte
constexpr std::int16_t kWeightBits = kExact - 1;
constexpr std::int16_t kInDoubt = -1;  // decided by ExactByte (a tie whose side the table cannot give)

// Sub-pixel J sits at byte J + 2 - 2s of its row; the integer passes work in byte order, so
// byte i of a row is sub-pixel SubPixelAt(i) (the same swap of red and blue, undone).
inline std::int32_t SubPixelAt(std::int32_t i) { return i + 2 - 2 * (i % 3); }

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

// The chain's weights w = Frac(g / 10000) and 1 - w for every g in 0 .. 10000, once per process.
struct BlendWeights {
  Ext w[10001], rest[10001];
  BlendWeights() {
    for (int g = 0; g <= 10000; ++g) {
      w[g] = Frac(Ext(g) / 10000);
      rest[g] = 1 - w[g];
    }
  }
};

// A blended byte whose exact sum is half-way, for a weight w = Frac(g / 10000) that is not a
// multiple of 625: the chain's last steps (two products and a sum, which depend on w, c1 and c2
// alone) from the tabled weights.
std::uint8_t ChainHalfWayByte(std::int64_t w, std::uint8_t c1, std::uint8_t c2) {
  static const BlendWeights weights;
  const Ext first = weights.w[w] * c1;
  const Ext second = weights.rest[w] * c2;
  return static_cast<std::uint8_t>(phase::RoundStep(second + first));
}

// Every half-way byte of one weight w, as the chain rounds it. The sum (10000 - w) c2 + w c1 is
// half-way exactly when w (c1 - c2) = 5000 mod 10000, which holds for the differences in one
// class mod 10000 / gcd(w, 10000), or none. Bit 256 k + c2 of `up` says whether the chain gives
// the upper byte for the k-th such difference from `lowest` on.
struct HalfWaySides {
  int lowest = 0, step = 1;
  std::vector<std::uint64_t> up;
  // 256 k by c1 - c2 + 255 for the differences of the class (no division per byte).
  std::array<std::int16_t, 511> firstBit{};

  explicit HalfWaySides(std::int64_t w) {
    step = static_cast<int>(10000 / std::gcd(w, std::int64_t{10000}));
    lowest = -255;
    while (lowest <= 255 && ((w * lowest) % 10000 + 10000) % 10000 != 5000) ++lowest;
    const int count = lowest > 255 ? 0 : (255 - lowest) / step + 1;
    up.assign(static_cast<std::size_t>(count) * 4, 0);
    for (int k = 0; k < count; ++k) {
      const int difference = lowest + k * step;
      firstBit[static_cast<std::size_t>(difference + 255)] = static_cast<std::int16_t>(256 * k);
      for (int c2 = std::max(0, -difference); c2 <= std::min(255, 255 - difference); ++c2) {
        const int c1 = c2 + difference;
        const std::int64_t lower = ((10000 - w) * c2 + w * c1) / 10000;
        if (ChainHalfWayByte(w, static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2)) > lower)
          up[static_cast<std::size_t>(256 * k + c2) / 64] |= std::uint64_t{1} << (c2 % 64);
      }
    }
  }
};

// At some matching values a few weights give a half-way sum every few sub-pixels, so a weight met
// often has all its half-way bytes tabled once for the process (at most some 13,000 evaluations
// of the chain's steps: the class has a step of at least 10); the first ones of each weight take
// the steps one by one. The tabled case is inline, as the passes list up to one byte in 15 at
// some settings.
std::atomic<const HalfWaySides*> halfWayTables[10001];

[[gnu::noinline]] std::uint8_t UntabledHalfWayByte(std::int64_t w, std::uint8_t c1, std::uint8_t c2) {
  static std::atomic<std::uint32_t> met[10001];
  static std::mutex building;
  static std::vector<std::unique_ptr<HalfWaySides>> kept;
  if (met[w].fetch_add(1, std::memory_order_relaxed) < 64) return ChainHalfWayByte(w, c1, c2);
  const std::lock_guard<std::mutex> hold(building);
  if (!halfWayTables[w].load(std::memory_order_acquire)) {
    kept.push_back(std::make_unique<HalfWaySides>(w));
    halfWayTables[w].store(kept.back().get(), std::memory_order_release);
  }
  return ChainHalfWayByte(w, c1, c2);
}

inline std::uint8_t HalfWayByte(std::int64_t w, std::uint8_t c1, std::uint8_t c2) {
  const HalfWaySides* sides = halfWayTables[w].load(std::memory_order_acquire);
  if (!sides) [[unlikely]]
    return UntabledHalfWayByte(w, c1, c2);
  const std::int64_t lower = ((10000 - w) * c2 + w * c1) / 10000;
  const std::size_t bit =
      static_cast<std::size_t>(sides->firstBit[static_cast<std::size_t>(c1 - c2 + 255)] + c2);
  return static_cast<std::uint8_t>(lower + ((sides->up[bit / 64] >> (bit % 64)) & 1));
}

// ((10000 - w) c2 + w c1) / 10000 from the exact integer sum, rounded half-way to even, and
// whether it was half-way.
inline std::uint8_t RoundedBlend(std::uint32_t w, std::uint32_t c1, std::uint32_t c2, std::uint32_t& half) {
  const std::uint32_t num = (10000 - w) * c2 + w * c1;
  const std::uint32_t o = num / 10000, frac = num - o * 10000;
  half = frac == 5000;
  return static_cast<std::uint8_t>(o + (frac > 5000) + (half & o));
}

// A byte from its weight entry e (not kInDoubt) as BlendPass gives it, and as the chain does
// where the sum is half-way with a weight that is not a multiple of 625.
inline std::uint8_t ListedBlend(std::int16_t e, std::uint8_t c1, std::uint8_t c2) {
  const std::uint32_t w = static_cast<std::uint32_t>(e) & kWeightBits;
  std::uint32_t half;
  const std::uint8_t byte = RoundedBlend(w, c1, c2, half);
  return half && (e & kExact) != 0 ? HalfWayByte(w, c1, c2) : byte;
}

// The blended byte from the exact sum, as the chain rounds it: a sum exactly half-way with a
// weight that is not a multiple of 625 takes the chain's last steps (two products and a sum,
// which depend on g, c1 and c2 alone) from the tabled weights.
inline std::uint8_t ExactBlend(std::int64_t g, std::uint8_t c1, std::uint8_t c2) {
  const std::int64_t w = g == 10000 ? 0 : g;
  const std::int64_t num = (10000 - w) * c2 + w * c1, o = num / 10000, frac = num - o * 10000;
  if (frac != 5000) return static_cast<std::uint8_t>(o + (frac > 5000 ? 1 : 0));
  if (w % 625 == 0) return static_cast<std::uint8_t>(o + (o & 1));
  return HalfWayByte(w, c1, c2);
}

// Sub-pixel J of the row with RowTerm R, decided exactly: every rounding the passes did not
// settle is settled here from the tables of common/PhaseRounding.h and of the merge.
// rows[v] is row y of strip v.
[[gnu::noinline]] std::uint8_t ExactByte(const ExactSteps& x, const std::uint8_t* const* rows, std::int32_t J,
                                         std::int32_t R) {
  const std::int64_t base = 3 * std::int64_t{J / x.N} + 2 - J % 3;
  const std::int64_t f = phase::ExactPhase((J * x.A + std::int64_t{R} * 10000) * 10000, x.V);
  const std::int64_t B = f / 10000, r = f - B * 10000;
  const std::uint8_t c1 = rows[B % x.N][base];
  if (x.hardEdge) return c1;
  const std::int64_t g = x.EdgeDistance(r, B);
  if (g > 10000) return c1;
  const std::int64_t ahead = x.ahead.D + (f >= x.ahead.lateFrom ? 1 : 0);
  return ExactBlend(g, c1, rows[(f + ahead) / 10000 % x.N][base]);
}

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

constexpr std::int32_t kBlock = 64;          // output bytes per step of the 64-byte pass
constexpr std::size_t kWindow = 2 * kBlock;  // bytes one two-register byte permutation picks from

// Phase ties in the 64-byte pass. Within a run every t = 2m + 1 has the same exponents, so
// PhaseTieSideOfScale needs only u = (2m + 1) c mod 625 (m mod 625 is r mod 625, as 625 divides
// 10000). With M = round(2c 2^32 / 625) and K = round(c 2^32 / 625), r M + K = (2r + 1) c 2^32 /
// 625 + e with |e| <= r / 2 + 1 / 2 <= 10000 for r < 20000, so mod 2^32 it lies within 10000 of u
// 2^32 / 625, a window far inside the 6.8 million between neighbouring u. So 313 <= u <= 368
// ("above") exactly when r M + K - 2^31 < kTieSpan (mod 2^32, unsigned), and 257 <= u <= 312
// ("below") exactly when r M + K - kTieBelowFrom < kTieSpan, each bound more than half a step
// (3.4 million) from the windows of the u it must exclude; every other u is "on". A gap of 10
// makes every tie "on": M = K = 0 gives neither test.
std::array<std::uint32_t, 2> PhaseTieProduct(const phase::PhaseTieScale& s) {
  if (s.gap == 10) return {0, 0};
  const std::uint64_t c = static_cast<std::uint64_t>(s.c);
  return {static_cast<std::uint32_t>((((2 * c) << 32) + 312) / 625),
          static_cast<std::uint32_t>(((c << 32) + 312) / 625)};
}
constexpr std::uint32_t kTieBelowFrom = static_cast<std::uint32_t>((std::uint64_t{513} << 32) / 1250);
constexpr std::uint32_t kTieSpan = static_cast<std::uint32_t>((std::uint64_t{56} << 32) / 625);

// Edge-distance ties, by the band's binade b. At a tie the chain compares (1 - frac) V with the
// half-way g + 1/2, frac being r / 10000 rounded to the spacing 2^(b - 64) of the binade. In units
// of that spacing r / 10000 is r 2^(60 - b) / 625, whose fraction is z / 625 with z = (r mod 625)
// c mod 625, c = 2^(60 - b) mod 625: frac is r / 10000 itself at z = 0 (the tie is "on", and goes
// to even), rounds down for z <= 312 (so the value lies above the tie) and up from 313 on. Where
// the binade's spacing is too coarse or the product's rounding too near, the chain may differ:
// so a binade is used only where every tie of the merge has the side z names, checked against
// EdgeTieSide at the setup.
std::int32_t EdgeSideFactor(int b) { return phase::PowerOfTwoMod625(60 - b); }

// Without branches: the set-up asks it for thousands of ties whose z look random.
phase::TieSide SideOfResidue(std::int32_t z) {
  // On 2, above 3, below 1.
  return static_cast<phase::TieSide>(1 - 2 * ((z - 313) >> 31) + ((z - 1) >> 31));
}

// The pass finds z by one multiply: with C = round(c 2^32 / 625), r C = r c 2^32 / 625 + e, |e| <=
// r / 2 < 5000 for r < 10000, and r c = 625 q + z, so r C mod 2^32 lies within 5000 of z 2^32 / 625
// (mod 2^32), a window far inside the 2^32 / 625 > 6.8 million between neighbouring z. Hence z = 0
// exactly when r C + H < 2H and 1 <= z <= 312 exactly when r C - H < kEdgeAboveSpan (mod 2^32,
// unsigned), with H = floor(2^32 / 1250): each test's bounds lie more than H - 5000 from the
// windows of the z it must exclude.
std::uint32_t EdgeSideMultiplier(std::int32_t c) {
  return static_cast<std::uint32_t>(((std::uint64_t{static_cast<std::uint32_t>(c)} << 32) + 312) / 625);
}
constexpr std::uint32_t kEdgeHalfStep = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / 1250);
constexpr std::uint32_t kEdgeAboveSpan = static_cast<std::uint32_t>((std::uint64_t{312} << 32) / 625);

constexpr std::size_t kWeightEntries = 10002;

// A weight table entry for the edge distance g.
inline std::int16_t EncodeWeight(std::int64_t g) {
  if (g > 10000) return kCopy;
  const std::int16_t w = static_cast<std::int16_t>(g == 10000 ? 0 : g);
  return w % 625 == 0 ? w : static_cast<std::int16_t>(w | kExact);
}

template <class Rem>
IntegerSetup<Rem> MakeIntegerSetup(const MapJob& job, std::int32_t stripBytes) {
  IntegerSetup<Rem> t;
  const std::int64_t V = job.ViewStep, N = job.N;
  const std::int32_t count = 3 * job.W;
  t.stripBytes = stripBytes;
  t.remJ.resize(count);
  t.placeJ.resize(count);
  t.viewJ.resize(count);
  t.baseJ.resize(count);
  // J * A * 10000 grows by a fixed step: its quotient (mod 10000 * N) and remainder by V advance
  // with one carry, so the table costs no division per entry.
  const std::int64_t step = job.A * 10000;
  const std::int64_t stepRem = step % V, stepPlace = step / V % 10000, stepView = step / V / 10000 % N;
  t.remLattice = std::gcd(stepRem, V);
  const std::int64_t maxU =
      (std::int64_t{count} - 1) * job.A + std::int64_t{job.Flip ? job.H - 1 : job.H} * 10000;
  std::int64_t jRem = 0, jPlace = 0, jView = 0, col = 0, inGroup = 0;
  for (std::int32_t J = 0; J < count; ++J) {
    const std::int32_t i = SubPixelAt(J);  // the swap is its own inverse
    t.remJ[i] = static_cast<Rem>(jRem);
    t.placeJ[i] = static_cast<std::int32_t>(jPlace);
    t.viewJ[i] = static_cast<std::int32_t>(jView);
    t.baseJ[i] = static_cast<std::int32_t>(3 * col + 2 - J % 3);
    jRem += stepRem;
    jPlace += stepPlace;
    jView += stepView;
    if (jRem >= V) jRem -= V, ++jPlace;
    if (jPlace >= 10000) jPlace -= 10000, ++jView;
    if (jView >= N) jView -= N;
    if (++inGroup == N) inGroup = 0, ++col;
  }

  ExactSteps& x = t.exact;
  x.A = job.A;
  x.V = V;
  x.N = job.N;
  x.hardEdge = job.HardEdge;
  x.ahead = phase::MakeAheadStep(V);
  for (int late = 0; late < 2; ++late) {
    const std::int64_t D = x.ahead.D + late;
    t.aheadPlace[late] = static_cast<std::int32_t>(D % 10000);
    t.aheadView[late] = static_cast<std::int32_t>(D / 10000 % N);
  }
  // The largest phase of the merge bounds the band binades an edge tie can meet.
  x.binades = phase::BandBinade((maxU * 10000 / V + 1) / 10000) + 1;
  x.edgeTieRow.assign(10000, -1);

  // An edge tie at a place no phase of the merge takes never occurs, and its weight entry is
  // never read (at round matching values often every tie is such).
  const std::vector<bool> reached = ReachedPlaces(job.A, V);
  t.weight.assign(10002, 0);
  t.weight[0] = kInDoubt;
  // Per band binade (below 61), whether every tie's side so far is the one its residue names
  // (SideOfResidue of z = (r mod 625) c mod 625, c = EdgeSideFactor(b)).
  const int sideBinades = std::min<std::int32_t>(x.binades, 61);
  std::array<bool, 61> agree;
  agree.fill(true);
  const std::int32_t topFactor = EdgeSideFactor(sideBinades - 1);
  // (10000 - r) * V by 10000, for r = 0, 1, ...: V * 10000 / 10000 = V, then down by V each time.
  std::int64_t q = V, remainder = 0;
  const std::int64_t downQuot = V / 10000, downRem = V % 10000;
  for (std::int32_t r = 0; r < 10000; ++r) {
    if (r > 0) {
      q -= downQuot;
      remainder -= downRem;
      if (remainder < 0) remainder += 10000, --q;
    }
    std::int64_t g = remainder > 5000 ? q + 1 : q;
    bool decided = true;
    // A tie that matters: q or q + 1, depending on the binade.
    if (remainder == 5000 && q <= 10000 && reached[r]) {
      const std::size_t row = x.edgeSides.size() / x.binades;
      x.edgeSides.resize(x.edgeSides.size() + x.binades);
      phase::EdgeTieSidesOfResidue(r, V, x.binades, x.edgeSides.data() + row * x.binades);
      x.edgeTieRow[r] = static_cast<std::int16_t>(row);
      // z for binade b is z of b + 1 doubled mod 625 (c halves its power of two each binade up).
      std::int32_t z = static_cast<std::int32_t>(r % 625 * topFactor % 625);
      for (int b = sideBinades - 1; b >= 0; --b, z = phase::DoubledMod625(z))
        agree[b] &= x.edgeSides[row * x.binades + b] == SideOfResidue(z);
      const auto first = x.edgeSides.end() - x.binades;
      decided = std::all_of(first, x.edgeSides.end(), [&](phase::TieSide side) { return side == *first; });
      g = phase::ResolveTie(q, *first);
    }
    t.weight[r + 1] = decided ? EncodeWeight(g) : kInDoubt;
  }
  // Ties in f: u * 10000 runs over multiples of gcd(A * 10^4, 10^8, V) mod V, so V / 2 is reached
  // only if that divides it.
  const std::int64_t lattice = std::gcd(std::gcd(job.A * 10000, std::int64_t{100000000}), V);
  if (V % 2 == 0 && (V / 2) % lattice == 0) {
    const std::int64_t maxM = maxU * 10000 / V + 1;
    for (std::int64_t b = 1; b <= maxM; b *= 2) t.tieBounds.push_back(b);
    for (std::int64_t b = 625; b <= maxM; b *= 2) t.tieBounds.push_back(b);
    if (maxM >= 312) t.tieBounds.push_back(312);
    // Below t = 625 the exponent of t / 625 changes where t reaches 625 / 2^k: no key of
    // PhaseTieSide (there it keys on t itself), but PhaseTieSideOfScale needs one exponent a run.
    for (int k = 1; k <= 10; ++k) {
      const std::int64_t b = ((625 + (std::int64_t{1} << k) - 1) / (std::int64_t{1} << k)) /
                             2;  // smallest m with (2m + 1) 2^k >= 625
      if (b >= 1 && b <= maxM) t.tieBounds.push_back(b);
    }
    std::sort(t.tieBounds.begin(), t.tieBounds.end());
    t.tieBounds.erase(std::unique(t.tieBounds.begin(), t.tieBounds.end()), t.tieBounds.end());
    // Each run's exponents, from its first m; the bounds are where they change, which the last m
    // of every run confirms (otherwise the 64-byte pass is not used).
    for (std::size_t run = 0; run <= t.tieBounds.size(); ++run) {
      const std::int64_t lo = run == 0 ? 0 : t.tieBounds[run - 1];
      const std::int64_t last = run < t.tieBounds.size() ? t.tieBounds[run] - 1 : std::max(lo, maxM);
      const phase::PhaseTieScale first = phase::PhaseTieScaleOf(2 * lo + 1);
      const phase::PhaseTieScale end = phase::PhaseTieScaleOf(2 * last + 1);
      t.tieScalesHold = t.tieScalesHold && first.gap == end.gap && first.c == end.c;
      t.tieProduct.push_back(PhaseTieProduct(first));
    }
  }

  const std::int32_t padded = (count + kBlock - 1) / kBlock * kBlock;
  t.windowStart.assign(padded / kBlock, 0);
  t.windowIndex.assign(padded, 0);
  t.windowsFit = true;
  for (std::int32_t b = 0; b < padded / kBlock; ++b) {
    const std::int32_t begin = b * kBlock, end = std::min(count, begin + kBlock);
    const auto [low, high] = std::minmax_element(t.baseJ.begin() + begin, t.baseJ.begin() + end);
    t.windowStart[b] = *low;
    t.windowsFit = t.windowsFit && *high - *low < 2 * kBlock;
    for (std::int32_t i = begin; i < end; ++i)
      t.windowIndex[i] = static_cast<std::uint8_t>(t.baseJ[i] - *low);
  }
  t.halfStart.assign(padded / 16, 0);
  t.halfLow.assign(padded, 0x80);
  t.halfHigh.assign(padded, 0x80);
  t.halvesFit = true;
  for (std::int32_t h = 0; h < padded / 16; ++h) {
    const std::int32_t begin = 16 * h, end = std::min(count, begin + 16);
    if (begin >= count) {
      t.halfStart[h] = t.halfStart[h - 1];
      continue;
    }
    const auto [low, high] = std::minmax_element(t.baseJ.begin() + begin, t.baseJ.begin() + end);
    t.halfStart[h] = *low;
    t.halvesFit = t.halvesFit && *high - *low < 32;
    t.halvesTwoPieces = t.halvesTwoPieces || *high - *low >= 16;
    for (std::int32_t i = begin; i < end; ++i) {
      const std::int32_t at = t.baseJ[i] - *low;
      (at < 16 ? t.halfLow : t.halfHigh)[i] = static_cast<std::uint8_t>(at & 15);
    }
  }
  // From the row's start up to the first block that would read past a strip row's end (the
  // halves' starts grow along the row, so that is one of the last).
  const std::int32_t reach = t.halvesTwoPieces ? 32 : 16;
  while (t.halfBlocksInside < count / 32 && t.halfStart[2 * t.halfBlocksInside + 1] + reach <= stripBytes &&
         t.halfStart[2 * t.halfBlocksInside] + reach <= stripBytes)
    ++t.halfBlocksInside;
  // Whole vectors read past the row's last byte (the window pass's first pass up to 15 entries
  // past it); the tables' ends are never used.
  t.remJ.resize(padded + 16);
  t.placeJ.resize(padded + 16);
  t.viewJ.resize(padded + 16);
  t.viewBytes.assign(t.viewJ.begin(), t.viewJ.end());  // truncated past 255 views, where it is not read
  t.edgeCap = static_cast<std::int32_t>(std::min<std::int64_t>((100020000 + V - 1) / V, 10001));
  t.edgeTies = !x.edgeSides.empty();
  t.edgeSideMul.assign(x.binades, 0);
  if (t.edgeTies)
    for (int b = 0; b < sideBinades; ++b)
      // Kept only where the chain's own side of every tie of the merge is the one z names.
      if (agree[b]) t.edgeSideMul[b] = EdgeSideMultiplier(EdgeSideFactor(b));
  if (t.edgeTies) {
    // How often the 64-byte pass meets edge ties, from the places of eight rows (ties in f count
    // as their lower neighbour; this only chooses between two exact passes): the share of its
    // vectors of sixteen that hold one, which is what the branch of the sparse pass sees. Where a
    // row's phase steps by a round share of 10000, a single tie place can come up on every few
    // sub-pixels, and only in rows of some residues of the row term: so two runs of four
    // neighbouring rows.
    std::int64_t vectors = 0, met = 0;
    for (std::int32_t s = 0; s < 8; ++s) {
      const std::int64_t y =
          std::min<std::int64_t>(job.H - 1, std::int64_t{job.H - 1} * (s / 4 + 1) / 3 + s % 4);
      const std::int64_t R = RowTerm(static_cast<std::int32_t>(y), job.H, job.Flip);
      // The place floor((2n + V - 1) / 2V) mod 10000, n = (J * A + R * 10000) * 10000, from the
      // J tables and the row's quotient and remainder, as the first pass finds it.
      const std::int64_t rowPart = R * 100000000;
      const std::int64_t rowRem = rowPart % V, rowPlace = rowPart / V % 10000;
      for (std::int32_t i0 = 0; i0 < count; i0 += 16) {
        bool tie = false;
        for (std::int32_t i = i0; i < std::min(count, i0 + 16) && !tie; ++i) {
          std::int64_t rem = t.remJ[i] + rowRem;
          const bool carry = rem >= V;
          rem -= carry ? V : 0;
          std::int64_t place = t.placeJ[i] + rowPlace + carry + (2 * rem > V);
          place -= place >= 10000 ? 10000 : 0;
          place -= place >= 10000 ? 10000 : 0;
          tie |= x.edgeTieRow[place] >= 0;
        }
        ++vectors;
        met += tie;
      }
    }
    t.edgeTiesOften = met * 8 > vectors;
  }
  // Undecided ties: one table per binade, so that whole runs of a row need no exact decisions.
  if (std::find(t.weight.begin() + 1, t.weight.begin() + 10001, kInDoubt) != t.weight.begin() + 10001) {
    t.binadeWeight.resize(kWeightEntries * x.binades);
    for (int b = 0; b < x.binades; ++b)
      std::copy(t.weight.begin(), t.weight.end(), t.binadeWeight.data() + kWeightEntries * b);
    // An undecided entry is a tie that matters, q + 1/2 with q <= 10000, its sides tabled.
    for (std::int32_t r = 0; r < 10000; ++r)
      if (t.weight[r + 1] == kInDoubt) {
        const std::int64_t q = (10000 - r) * V / 10000;
        const std::int16_t down = EncodeWeight(q), up = EncodeWeight(q + 1);
        const phase::TieSide* sides =
            x.edgeSides.data() + static_cast<std::size_t>(x.edgeTieRow[r]) * x.binades;
        for (int b = 0; b < x.binades; ++b)
          t.binadeWeight[kWeightEntries * b + r + 1] = phase::ResolveTie(q, sides[b]) > q ? up : down;
      }
  }
  return t;
}

// The sides of phase ties by run as a table, for the passes that look them up rather than take
// them from the run's constants (75,000 entries at some settings: built only for those passes).
template <class Rem>
void FillTieSides(IntegerSetup<Rem>& t) {
  t.tieUp.resize(1250 * (t.tieBounds.size() + 1));
  for (std::size_t seg = 0; seg <= t.tieBounds.size(); ++seg) {
    const std::int64_t lo = seg == 0 ? 0 : t.tieBounds[seg - 1];
    const std::int64_t hi = seg < t.tieBounds.size() ? t.tieBounds[seg] : INT64_MAX;
    for (std::int32_t idx = 0; idx < 1250; ++idx) {
      // Any m of the run with this residue has the same side; none may exist in a short run.
      const std::int64_t m = lo + ((idx % 625 - lo % 625) % 625 + 625) % 625;
      if (m >= hi) continue;
      const phase::TieSide side = phase::PhaseTieSide(2 * m + 1);
      t.tieUp[1250 * seg + idx] = side == phase::TieSide::Above || (side == phase::TieSide::On && idx >= 625);
    }
  }
}

// The sides of phase ties in a run of the first pass: the run's rows of tieUp, and its constants
// of PhaseTieProduct.
struct TieSides {
  const std::int32_t* up;
  std::uint32_t mul, add;
};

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
      const std::uint32_t product = static_cast<std::uint32_t>(r) * tieSides.mul + tieSides.add;
      const std::int32_t above = product - 0x80000000u < kTieSpan, below = product - kTieBelowFrom < kTieSpan;
      up |= static_cast<std::int32_t>(twice == V) & (above | (r & 1 & (below ^ 1)));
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

#if defined(__x86_64__) && defined(__GNUC__)
// The first pass compiled for AVX2: the same code, eight sub-pixels to a vector.
template <class Rem, bool Ties, class Pick = std::int32_t, bool TieProduct = false>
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
using ViewPass = decltype(&ViewPhasePassAvx2<true>);
#else
using ViewPass = void;
#endif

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

#if defined(__x86_64__) && defined(__GNUC__)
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

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) bool EdgeTieUpLane(std::int32_t r, std::int32_t g, std::uint32_t C) {
  return _mm256_movemask_ps(_mm256_castsi256_ps(EdgeTieUpAvx2(_mm256_set1_epi32(r), _mm256_set1_epi32(g),
                                                              _mm256_set1_epi32(static_cast<int>(C))))) != 0;
}

bool HasAvx512Bytes() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("avx512cd");
  return has;
}

std::atomic<int> widestVector{static_cast<int>(VectorWidth::Avx512)};

bool WideVectorsAllowed() {
  return widestVector.load(std::memory_order_relaxed) >= static_cast<int>(VectorWidth::Avx512) &&
         HasAvx512Bytes();
}

#define VYRN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512cd")))
// GCC 12's AVX-512 headers start several intrinsics from an undefined vector and then warn
// about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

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

// Bytes [begin, end) of a row in steps of 64 output bytes, with the same integer arithmetic as
// PhasePass and BlendPass, sixteen sub-pixels to a vector, and no gathers: each view's bytes for
// the 64 outputs come from its 128-byte window by one byte permutation, and each output keeps
// the bytes of its views k and k2. The edge distance is computed, not looked up: g = Round(d * V
// / 10000) with d = 10000 - r, exact in 32 bits below the cap. Lanes the arithmetic cannot settle
// are listed in `doubts` for ExactByte: an edge distance exactly half-way whose two roundings give
// different bytes (or either a half-way sum), a half-way sum with a weight that is not a
// multiple of 625, and (without tie sides) a tie in f. Returns the new count of doubts.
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

// Lanes the 64-byte pass leaves to the exact steps: `exact` for ExactByte, `halfWay` for a blend
// whose exact sum is half-way with a weight that is not a multiple of 625, with its weight and
// bytes packed as w | c1 << 14 | c2 << 22 for HalfWayByte.
struct WideDoubts {
  std::int32_t *exact, *halfWay, *halfWayKey;
  std::int32_t exactCount = 0, halfWayCount = 0;
};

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
#endif

// Whether the rows take the 64-byte pass.
template <class Rem>
bool WideRows(const IntegerSetup<Rem>& t, bool vector) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Views are picked by byte compares, one pass per view: up to 64 views.
  return std::is_same_v<Rem, std::int32_t> && vector && t.windowsFit && t.tieScalesHold && t.exact.N <= 64 &&
         WideVectorsAllowed();
#else
  (void)t, (void)vector;
  return false;
#endif
}

// Whether the rows take the AVX2 window pass (where they do not take the 64-byte one).
template <class Rem>
bool WindowRows(const IntegerSetup<Rem>& t, bool vector) {
#if defined(__x86_64__) && defined(__GNUC__)
  return vector && HasAvx2() && !WideRows(t, vector) && t.halvesFit && t.exact.N <= 64;
#else
  (void)t, (void)vector;
  return false;
#endif
}

// Per-thread scratch of the two passes over a row.
struct RowScratch {
  std::vector<std::uint8_t> views;  // the row of every strip, end to end (and a spare word)
  std::vector<std::int32_t> first, second, place, doubts, halfWay, halfWayKey;
  std::vector<std::int32_t> pairW;                  // the window pass's computed weights, by blocks of 32
  std::vector<std::uint32_t> inexact;               // and its bytes whose weight 625 does not divide
  std::vector<std::uint8_t> firstView, secondView;  // the views k and k2 of every byte (window pass)
  std::vector<const std::uint8_t*> rows;
  bool rowsFollow = false;         // every strip has a row after this one, of 32 bytes or more
  std::int32_t halfWaysAbove = 0;  // half-way blends the 64-byte pass listed in this thread's last row
  // Bytes the window pass listed in this thread's last three rows as doubts, its blocks of 32
  // with a half-way sum there and its bytes for HalfWayByte, latest first: the most of the three
  // counts (at angles 4.5 and 9 the rows repeat in threes, at 6 in twos, and can alternate
  // between many and few).
  std::array<std::int32_t, 3> doubtsAbove{}, halfWayBlocksAbove{}, halfWaysListedAbove{};
};

// The first sub-pixel J of the row with RowTerm R whose phase, if not a tie, is at least F: f =
// L(J) = floor((2n + V - 1) / 2V) with n = (J * A + R * 10000) * 10000 away from ties, and L
// never decreases along the row. At most `count`.
std::int32_t FirstJWithPhase(const MapJob& job, std::int32_t R, std::int64_t F, std::int32_t count) {
  if (F == INT64_MAX) return count;
  using Wide = __int128;
  const Wide V = job.ViewStep;
  const Wide need = 2 * V * F - V + 1 - Wide{R} * 200000000;
  if (need <= 0) return 0;
  const Wide per = Wide{job.A} * 20000;
  const Wide J = (need + per - 1) / per;
  return J >= count ? count : static_cast<std::int32_t>(J);
}

template <class Rem, bool HardEdge>
void IntegerRow(const MapJob& job, const IntegerSetup<Rem>& t, RowScratch& scratch, std::int32_t y,
                std::uint8_t* out, bool vector, std::atomic<bool>& edgeTiesListedOften) {
  const std::int32_t R = RowTerm(y, job.H, job.Flip);
  const std::int32_t N = job.N, count = 3 * job.W;
  const std::int64_t rowPart = std::int64_t{R} * 100000000;  // R * 10000 * 10000
  const std::int64_t rowQuot = rowPart / job.ViewStep;
  // The first pass by runs of whole pixels with the same D' (D below the phase ahead.lateFrom,
  // D + 1 from it on) and the same table of tie sides (by the run of m); a pixel whose sub-pixels
  // fall on both sides of a change, or holding the last sub-pixel before the late ones (a tie
  // there may go up into them), is left to ExactByte.
  const auto phaseAt = [&](std::int32_t J) {  // L(J) = f away from ties, the lower neighbour at one
    const std::int64_t n = (J * job.A + std::int64_t{R} * 10000) * 10000;
    return (2 * n + job.ViewStep - 1) / (2 * job.ViewStep);
  };
  struct Change {
    std::int32_t J;
    int tieRun;  // -1: from here on late
  };
  std::int32_t straddles[2 * 64 + 4], straddleCount = 0;
  Change changes[2 * 64 + 2];
  int changeCount = 0, tieRun = 0, late = 0;
  const std::int32_t lateJ = HardEdge ? count : FirstJWithPhase(job, R, t.exact.ahead.lateFrom, count);
  if (lateJ == 0) late = 1;
  const bool ties = t.PhaseTies();
  // The row meets a tie in f only where some remJ + rowRem is V / 2 mod V, which needs V / 2 -
  // rowRem to be a multiple of the remainders' lattice; elsewhere the first pass skips the sides.
  const bool rowTies =
      ties && ((job.ViewStep / 2 - rowPart % job.ViewStep) % t.remLattice + t.remLattice) % t.remLattice == 0;
  if (ties) {
    const std::int64_t first = phaseAt(0), last = phaseAt(count - 1);
    tieRun = static_cast<int>(std::upper_bound(t.tieBounds.begin(), t.tieBounds.end(), first) -
                              t.tieBounds.begin());
    // A row without ties needs neither the changes of tie run nor the pixel before the late ones.
    if (rowTies) {
      for (std::size_t b = tieRun; b < t.tieBounds.size() && t.tieBounds[b] <= last; ++b)
        changes[changeCount++] = {FirstJWithPhase(job, R, t.tieBounds[b], count), static_cast<int>(b) + 1};
      if (lateJ > 0 && lateJ < count) straddles[straddleCount++] = lateJ - 1;
    }
  }
  const int firstTieRun = tieRun;
  // Pixels whose sub-pixels fall in two tie runs (the first pass takes them again byte by byte).
  std::int32_t tieStraddles[2 * 64 + 2], tieStraddleCount = 0;
  if (lateJ > 0 && lateJ < count) {
    // In J order among the tie changes, which are sorted already.
    int at = changeCount;
    while (at > 0 && changes[at - 1].J > lateJ) --at;
    for (int c = changeCount; c > at; --c) changes[c] = changes[c - 1];
    changes[at] = {lateJ, -1};
    ++changeCount;
  }
  // The row's part of the phase: remainder by V, and quotient as place and view.
  const Rem rowRem = static_cast<Rem>(rowPart % job.ViewStep);
  const std::int32_t rowPlace = static_cast<std::int32_t>(rowQuot % 10000);
  const std::int32_t rowView = static_cast<std::int32_t>(rowQuot / 10000 % N);
  auto phase = [&](auto pass, std::int32_t begin, std::int32_t end, auto* first, auto* second) {
    const auto views = [&] {
      if constexpr (std::is_same_v<decltype(pass), ViewPass>)
        return t.viewBytes.data();
      else
        return t.viewJ.data();
    }();
    pass(t.remJ.data() + begin, t.placeJ.data() + begin, views + begin, t.baseJ.data() + begin, end - begin,
         static_cast<Rem>(job.ViewStep), N, t.stripBytes, rowRem, rowPlace, rowView,
         10000 - t.aheadPlace[late], t.aheadView[late],
         TieSides{!t.tieUp.empty() ? t.tieUp.data() + 1250 * tieRun : nullptr,
                  ties ? t.tieProduct[tieRun][0] : 0, ties ? t.tieProduct[tieRun][1] : 0},
         first + begin, second + begin, scratch.place.data() + begin);
  };
  // Calls run(begin, end) for every run of whole pixels, with `late` and `tieRun` set for it.
  auto runs = [&](auto run) {
    std::int32_t pos = 0;
    for (int c = 0; c < changeCount; ++c) {
      const std::int32_t pixel = 3 * (changes[c].J / 3);
      if (pixel > pos) run(pos, pixel), pos = pixel;
      if (changes[c].J % 3 != 0)
        (changes[c].tieRun < 0 ? straddles[straddleCount++] : tieStraddles[tieStraddleCount++]) =
            changes[c].J;
      if (changes[c].tieRun < 0)
        late = 1;
      else
        tieRun = changes[c].tieRun;
    }
    if (pos < count) run(pos, count);
  };
  // The first pass writes where the views' bytes lie in the row of all views, or (for the window
  // pass) the views themselves.
  auto phases = [&](auto pass, auto* first, auto* second) {
    runs([&](std::int32_t begin, std::int32_t end) { phase(pass, begin, end, first, second); });
  };
  std::int32_t* const firstAt = scratch.first.data();
  std::int32_t* const secondAt = scratch.second.data();
  std::uint8_t* const firstView = scratch.firstView.data();
  std::uint8_t* const secondView = scratch.secondView.data();
  std::int32_t found;
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (std::is_same_v<Rem, std::int32_t>) {
    if (WideRows(t, vector)) {
      WideDoubts doubts{scratch.doubts.data(), scratch.halfWay.data(), scratch.halfWayKey.data()};
      const int edgeTies = !t.edgeTies || HardEdge ? 0 : t.edgeTiesOften ? 2 : 1;
      // The pass takes the changes of tie run and of band binade itself, lane by lane; only the
      // late change cuts the row into runs.
      std::int32_t tieCutJ[2 * 64 + 2], edgeCutJ[64];
      std::array<std::uint32_t, 2> tieCutValue[2 * 64 + 2];
      std::array<std::uint32_t, 1> edgeCutValue[64];
      Cuts<2> phaseTies{ties ? t.tieProduct[tieRun] : std::array<std::uint32_t, 2>{}, tieCutJ, tieCutValue,
                        0};
      for (int c = 0; c < changeCount; ++c)
        if (changes[c].tieRun >= 0) {
          tieCutJ[phaseTies.count] = changes[c].J;
          tieCutValue[phaseTies.count++] = t.tieProduct[changes[c].tieRun];
        }
      Cuts<1> edgeTieSides{{}, edgeCutJ, edgeCutValue, 0};
      bool unsettled = false;  // a binade of the row without a tie constant
      if (edgeTies) {
        // A lane before a binade's start whose phase tie rounds up onto it has r = 0, never an
        // edge tie, so the binade of every lane with one starts where its phase does.
        const auto multiplier = [&](int b) {
          return std::array<std::uint32_t, 1>{b < t.exact.binades ? t.edgeSideMul[b] : 0};
        };
        int b = phase::BandBinade(phaseAt(0) / 10000);
        edgeTieSides.first = multiplier(b);
        unsettled = edgeTieSides.first[0] == 0;
        for (++b; b < t.exact.binades; ++b) {
          const std::int32_t Jb = FirstJWithPhase(job, R, (std::int64_t{1} << (b - 1)) * 10000, count);
          if (Jb >= count) break;
          edgeCutJ[edgeTieSides.count] = Jb;
          edgeCutValue[edgeTieSides.count] = multiplier(b);
          unsettled |= edgeCutValue[edgeTieSides.count++][0] == 0;
        }
      }
      using Pass = void (*)(const WideRun&, const std::uint8_t* const*, std::int32_t, std::int32_t,
                            std::uint8_t*, WideDoubts&);
      // By phase ties, edge ties (0, 1 or 2, and 3 or 4 for 1 or 2 with unsettled binades) and
      // half-way blends.
      static constexpr Pass kPasses[2][5][2] = {
          {{WidePass<HardEdge, false, 0, false>, WidePass<HardEdge, false, 0, true>},
           {WidePass<HardEdge, false, 1, false, false>, WidePass<HardEdge, false, 1, true, false>},
           {WidePass<HardEdge, false, 2, false, false>, WidePass<HardEdge, false, 2, true, false>},
           {WidePass<HardEdge, false, 1, false>, WidePass<HardEdge, false, 1, true>},
           {WidePass<HardEdge, false, 2, false>, WidePass<HardEdge, false, 2, true>}},
          {{WidePass<HardEdge, true, 0, false>, WidePass<HardEdge, true, 0, true>},
           {WidePass<HardEdge, true, 1, false, false>, WidePass<HardEdge, true, 1, true, false>},
           {WidePass<HardEdge, true, 2, false, false>, WidePass<HardEdge, true, 2, true, false>},
           {WidePass<HardEdge, true, 1, false>, WidePass<HardEdge, true, 1, true>},
           {WidePass<HardEdge, true, 2, false>, WidePass<HardEdge, true, 2, true>}}};
      // Half-way blends with an inexact weight depend on the bytes too; where the row above had
      // more than one in 200, they are listed without a branch.
      const Pass pass =
          kPasses[ties][edgeTies + (unsettled ? 2 : 0)][!HardEdge && scratch.halfWaysAbove * 200 > count];
      const auto run = [&](std::int32_t begin, std::int32_t end) {
        const WideRun a{t.remJ.data(),
                        t.placeJ.data(),
                        t.viewJ.data(),
                        t.windowStart.data(),
                        t.windowIndex.data(),
                        phaseTies,
                        edgeTieSides,
                        static_cast<std::int32_t>(job.ViewStep),
                        N,
                        t.stripBytes,
                        static_cast<std::int32_t>(rowRem),
                        rowPlace,
                        rowView,
                        10000 - t.aheadPlace[late],
                        t.aheadView[late],
                        t.edgeCap};
        pass(a, scratch.rows.data(), begin, end, out, doubts);
      };
      if (lateJ > 0 && lateJ < count) {
        const std::int32_t pixel = 3 * (lateJ / 3);
        if (pixel > 0) run(0, pixel);
        if (lateJ % 3 != 0) straddles[straddleCount++] = lateJ;
        late = 1;
        run(pixel, count);
      } else {
        run(0, count);
      }
      for (std::int32_t d = 0; d < doubts.halfWayCount; ++d) {
        const std::int32_t key = doubts.halfWayKey[d];
        out[doubts.halfWay[d]] = HalfWayByte(key & kWeightBits, static_cast<std::uint8_t>(key >> 14),
                                             static_cast<std::uint8_t>(key >> 22));
      }
      scratch.halfWaysAbove = doubts.halfWayCount;
      found = doubts.exactCount;
      for (int c = 0; c < straddleCount; ++c)
        for (std::int32_t i = 3 * (straddles[c] / 3); i < 3 * (straddles[c] / 3) + 3; ++i)
          scratch.doubts[found++] = i;
      for (std::int32_t d = 0; d < found; ++d) {
        const std::int32_t i = scratch.doubts[d];
        out[i] = ExactByte(t.exact, scratch.rows.data(), SubPixelAt(i), R);
      }
      return;
    }
  }
  const bool avx2 = vector && HasAvx2();
  const bool windowed = WindowRows(t, vector);
  if (windowed && std::is_same_v<Rem, std::int32_t> && (!rowTies || t.tieScalesHold)) {
    if constexpr (std::is_same_v<Rem, std::int32_t>)
      rowTies ? phases(ViewPhasePassAvx2<true>, firstView, secondView)
              : phases(ViewPhasePassAvx2<false>, firstView, secondView);
  } else if (windowed)
    !rowTies          ? phases(PhasePassAvx2<Rem, false, std::uint8_t>, firstView, secondView)
    : t.tieScalesHold ? phases(PhasePassAvx2<Rem, true, std::uint8_t, true>, firstView, secondView)
                      : phases(PhasePassAvx2<Rem, true, std::uint8_t>, firstView, secondView);
  else if (avx2)
    rowTies ? phases(PhasePassAvx2<Rem, true>, firstAt, secondAt)
            : phases(PhasePassAvx2<Rem, false>, firstAt, secondAt);
  else
#else
  const bool windowed = false;
#endif
    rowTies ? phases(PhasePass<Rem, true>, firstAt, secondAt)
            : phases(PhasePass<Rem, false>, firstAt, secondAt);
  // A pixel cut by a change of tie run: each of its bytes again on its own, with the run and D' of
  // its own sub-pixel (the runs cover whole pixels). A pixel also cut by the late change is left
  // to ExactByte below.
  for (int c = 0; c < tieStraddleCount; ++c) {
    const std::int32_t pixel = 3 * (tieStraddles[c] / 3);
    for (std::int32_t i = pixel; i < pixel + 3; ++i) {
      const std::int32_t J = SubPixelAt(i);
      tieRun = firstTieRun;
      for (int k = 0; k < changeCount && changes[k].J <= J; ++k)
        if (changes[k].tieRun >= 0) tieRun = changes[k].tieRun;
      late = J >= lateJ ? 1 : 0;
      if (!windowed)
        phase(PhasePass<Rem, true>, i, i + 1, firstAt, secondAt);
      else if (t.tieUp.empty())
        phase(PhasePass<Rem, true, std::uint8_t, true>, i, i + 1, firstView, secondView);
      else
        phase(PhasePass<Rem, true, std::uint8_t>, i, i + 1, firstView, secondView);
    }
  }
  const OffsetPick offsetPick{scratch.views.data(), firstAt, secondAt};
  const ViewPick viewPick{scratch.rows.data(), firstView, secondView, t.baseJ.data()};
  for (int c = 0; c < straddleCount; ++c) {
    const std::int32_t pixel = 3 * (straddles[c] / 3);
    for (std::int32_t i = pixel; i < pixel + 3; ++i) scratch.place[i] = -1;  // weight kInDoubt
  }
  found = 0;
  std::int32_t listed = 0;          // by the blends, before the half-way bytes are taken out
  std::int32_t edgeTies = 0;        // lanes the window pass listed for an edge tie
  std::int32_t halfWayBlocks = 0;   // its blocks of 32 with a half-way sum
  std::int32_t halfWaysListed = 0;  // its bytes for HalfWayByte
  auto blend = [&](std::int32_t begin, std::int32_t end, const std::int16_t* weight, std::uint32_t sideMul) {
    std::int32_t* doubts = scratch.doubts.data() + found;
    std::int32_t got;
#if defined(__x86_64__) && defined(__GNUC__)
    if (windowed) {
      // The bytes in the blocks of 32 that read inside the strips by the window pass (past a
      // row's end it reads the next row, which the shuffles pass over), the rest one by one;
      // doubts are listed from `begin` on in every case.
      const std::int32_t to = std::min(end, 32 * (scratch.rowsFollow ? count / 32 : t.halfBlocksInside));
      const ViewPick run{scratch.rows.data(), firstView + begin, secondView + begin, t.baseJ.data() + begin};
      got = 0;
      if (begin < to) {
        std::int32_t halfWayCount = 0;
        const WindowRow row{scratch.rows.data(),
                            N,
                            firstView,
                            secondView,
                            scratch.place.data(),
                            t.halfStart.data(),
                            t.halfLow.data(),
                            t.halfHigh.data(),
                            static_cast<std::int32_t>(std::min<std::int64_t>(job.ViewStep, INT32_MAX)),
                            t.edgeCap,
                            sideMul,
                            &edgeTies,
                            &halfWayBlocks,
                            scratch.halfWay.data(),
                            scratch.halfWayKey.data(),
                            &halfWayCount,
                            scratch.pairW.data(),
                            scratch.inexact.data()};
        using Pass = std::int32_t (*)(const WindowRow&, const std::int16_t*, std::int32_t, std::int32_t,
                                      std::uint8_t*, std::int32_t*, std::int32_t, std::int32_t);
        // By weights looked up, or computed with half-way sums rare, common, or common and often
        // for HalfWayByte; by two pieces; by doubts common (computed: the doubts are listed by
        // EdgeWeightsAvx2 first).
        static constexpr Pass kPasses[4][2][2] = {
            {{WindowBlendAvx2<HardEdge, false, false>, WindowBlendAvx2<HardEdge, false, true>},
             {WindowBlendAvx2<HardEdge, true, false>, WindowBlendAvx2<HardEdge, true, true>}},
            {{WindowBlendAvx2<HardEdge, false, false, true>, WindowBlendAvx2<HardEdge, false, false, true>},
             {WindowBlendAvx2<HardEdge, true, false, true>, WindowBlendAvx2<HardEdge, true, false, true>}},
            {{WindowBlendAvx2<HardEdge, false, false, true, 1>,
              WindowBlendAvx2<HardEdge, false, false, true, 1>},
             {WindowBlendAvx2<HardEdge, true, false, true, 1>,
              WindowBlendAvx2<HardEdge, true, false, true, 1>}},
            {{WindowBlendAvx2<HardEdge, false, false, true, 2>,
              WindowBlendAvx2<HardEdge, false, false, true, 2>},
             {WindowBlendAvx2<HardEdge, true, false, true, 2>,
              WindowBlendAvx2<HardEdge, true, false, true, 2>}}};
        // Listed without branches where the busiest of the last three rows had more than one doubt
        // in 200 bytes; weights computed (for V below 2^29) unless edge ties are common and the
        // binade has no multiplier; the weights pass's marks of inexact weights where more than one
        // in 4 of that row's blocks had a half-way sum, and the listing for HalfWayByte on every
        // quarter too where it had more than one such byte in 128.
        const bool computed =
            !HardEdge && job.ViewStep < (std::int64_t{1} << 29) &&
            (sideMul != 0 || (!t.edgeTiesOften && !edgeTiesListedOften.load(std::memory_order_relaxed)));
        const std::int32_t halfWaysAbove =
            *std::max_element(scratch.halfWayBlocksAbove.begin(), scratch.halfWayBlocksAbove.end());
        const std::int32_t doubtsAbove =
            *std::max_element(scratch.doubtsAbove.begin(), scratch.doubtsAbove.end());
        const bool halfWaysCommon = halfWaysAbove * 4 * 32 > count;
        const int weights =
            !computed ? 0
                      : 1 + halfWaysCommon +
                            (halfWaysCommon && *std::max_element(scratch.halfWaysListedAbove.begin(),
                                                                 scratch.halfWaysListedAbove.end()) *
                                                       128 >
                                                   count);
        const bool listCommon = doubtsAbove * 200 > count;
        if (computed) {
          using Weights = std::int32_t (*)(const WindowRow&, std::int32_t, std::int32_t, std::int32_t*,
                                           std::int32_t, std::int32_t);
          static constexpr Weights kWeights[2][2][2] = {
              {{EdgeWeightsAvx2<false, false, false>, EdgeWeightsAvx2<false, false, true>},
               {EdgeWeightsAvx2<false, true, false>, EdgeWeightsAvx2<false, true, true>}},
              {{EdgeWeightsAvx2<true, false, false>, EdgeWeightsAvx2<true, false, true>},
               {EdgeWeightsAvx2<true, true, false>, EdgeWeightsAvx2<true, true, true>}}};
          got = kWeights[listCommon][t.edgeTiesOften][halfWaysCommon](row, begin, to, doubts, got, begin);
        }
        got =
            kPasses[weights][t.halvesTwoPieces][listCommon](row, weight, begin, to, out, doubts, got, begin);
        for (std::int32_t d = 0; d < halfWayCount; ++d) {
          const std::int32_t key = scratch.halfWayKey[d];
          out[scratch.halfWay[d]] = HalfWayByte(key & kWeightBits, static_cast<std::uint8_t>(key >> 14),
                                                static_cast<std::uint8_t>(key >> 22));
        }
        halfWaysListed += halfWayCount;
      }
      got = BlendPass<HardEdge>(run, scratch.place.data() + begin, weight, std::max(begin, to) - begin,
                                end - begin, out + begin, doubts, got);
    } else if (avx2) {
      got = BlendPassAvx2<HardEdge>(scratch.views.data(), firstAt + begin, secondAt + begin,
                                    scratch.place.data() + begin, weight, end - begin, out + begin, doubts);
    } else
#endif
      got = BlendPass<HardEdge>(OffsetPick{scratch.views.data(), firstAt + begin, secondAt + begin},
                                scratch.place.data() + begin, weight, 0, end - begin, out + begin, doubts, 0);
    listed += got;
    // A byte with a weight entry (a half-way sum, or an edge tie of the window pass) has it and
    // both bytes here; the rest go to ExactByte.
    std::int32_t kept = 0;
    for (std::int32_t d = 0; d < got; ++d) {
      const std::int32_t i = doubts[d] + begin, r = scratch.place[i];
      const std::int16_t e = HardEdge || r < 0 ? kInDoubt : weight[r + 1];
      if (e >= 0)
        out[i] = windowed ? ListedBlend(e, viewPick(i, false), viewPick(i, true))
                          : ListedBlend(e, offsetPick(i, false), offsetPick(i, true));
      else
        doubts[kept++] = i;
    }
    found += kept;
  };
  if (HardEdge || t.binadeWeight.empty()) {
    blend(0, count, t.weight.data(), 0);
  } else {
    // Runs of whole pixels whose bands share a binade, each with that binade's weights; a pixel
    // whose sub-pixels lie on both sides of a binade's start is left to ExactByte.
    const auto table = [&](int b) { return t.binadeWeight.data() + kWeightEntries * b; };
    const auto sideMulOf = [&](int b) { return b < t.exact.binades ? t.edgeSideMul[b] : 0u; };
    const std::int64_t firstPhase = (2 * rowPart + job.ViewStep - 1) / (2 * job.ViewStep);
    int binade = phase::BandBinade(firstPhase / 10000);
    std::int32_t pos = 0;
    for (int b = binade + 1; b < t.exact.binades; ++b) {
      const std::int32_t Jb = FirstJWithPhase(job, R, (std::int64_t{1} << (b - 1)) * 10000, count);
      if (Jb >= count) break;
      const std::int32_t pixel = 3 * (Jb / 3);
      if (pixel > pos) blend(pos, pixel, table(binade), sideMulOf(binade)), pos = pixel;
      if (Jb % 3 != 0)
        for (std::int32_t i = pixel; i < pixel + 3; ++i) scratch.place[i] = -1;
      binade = b;
    }
    blend(pos, count, table(binade), sideMulOf(binade));
  }
  const auto remember = [](std::array<std::int32_t, 3>& above, std::int32_t count) {
    above = {count, above[0], above[1]};
  };
  remember(scratch.doubtsAbove, listed);
  if (edgeTies * 16 > count) edgeTiesListedOften.store(true, std::memory_order_relaxed);
  remember(scratch.halfWayBlocksAbove, halfWayBlocks);
  remember(scratch.halfWaysListedAbove, halfWaysListed);
  for (std::int32_t d = 0; d < found; ++d) {
    const std::int32_t i = scratch.doubts[d];
    out[i] = ExactByte(t.exact, scratch.rows.data(), SubPixelAt(i), R);
  }
}

// Stage 3's set-up for one geometry: everything IntegerRows needs besides the strips.
template <class Rem>
struct IntegerPlan {
  IntegerSetup<Rem> setup;
  bool wide = false, windowed = false;
};

template <class Rem>
IntegerPlan<Rem> MakeIntegerPlan(const MapJob& job, std::int32_t stripBytes, bool vector) {
  IntegerPlan<Rem> plan;
  plan.setup = MakeIntegerSetup<Rem>(job, stripBytes);
  plan.wide = WideRows(plan.setup, vector);
  plan.windowed = WindowRows(plan.setup, vector);
  // The wide and window passes take the sides from the runs' constants where those hold.
  if (plan.setup.PhaseTies() && !((plan.wide || plan.windowed) && plan.setup.tieScalesHold))
    FillTieSides(plan.setup);
  return plan;
}

template <class Rem>
void IntegerRows(const MapJob& job, const IntegerPlan<Rem>& plan, const std::vector<Picture>& strips,
                 int threads, bool vector, Picture& work) {
  const std::int32_t stripBytes = plan.setup.stripBytes;
  const bool wide = plan.wide, windowed = plan.windowed;
  const IntegerSetup<Rem>& setup = plan.setup;
  std::int32_t stripRows = INT32_MAX;
  for (const Picture& strip : strips) stripRows = std::min(stripRows, strip.Height());
  // Set once a row of the window pass has listed edge ties on more than one byte in 16: the rest
  // of the merge looks its weights up instead (some rows meet ties on almost every other byte).
  std::atomic<bool> edgeTiesListedOften{false};
  ForEachRow(job.H, threads, [&](std::int32_t y) {
    thread_local RowScratch scratch;
    const std::size_t count = 3 * static_cast<std::size_t>(job.W);
    scratch.first.resize(count);
    scratch.second.resize(count);
    scratch.firstView.resize(count + 16);  // room for the first pass's last vector
    scratch.secondView.resize(count + 16);
    scratch.place.resize(count + 32);  // and for the weights pass's last block of 32
    // Every byte, the pixels at run cuts, and a vector's room for the 64-byte pass's stores.
    scratch.doubts.resize(count + 3 * (2 * 64 + 4) + 16);
    scratch.halfWay.resize(count + 16);
    scratch.halfWayKey.resize(count + 16);
    scratch.pairW.resize(count + 32);
    scratch.inexact.resize(count / 32 + 2);
    scratch.views.resize(strips.size() * static_cast<std::size_t>(stripBytes) +
                         4);  // a spare word for the gathers
    scratch.rows.resize(strips.size());
    // A window starts inside its row and reads 32 bytes: within the next row if that holds 32.
    scratch.rowsFollow = y + 1 < stripRows && stripBytes >= 32;
    for (std::size_t v = 0; v < strips.size(); ++v) {
      scratch.rows[v] = strips[v].Row(y);
      // The 64-byte pass reads the strips' rows where they are; the others gather from one row.
      if (!wide && !windowed)
        std::memcpy(scratch.views.data() + v * stripBytes, scratch.rows[v],
                    static_cast<std::size_t>(stripBytes));
    }
    if (job.HardEdge)
      IntegerRow<Rem, true>(job, setup, scratch, y, work.Row(y), vector, edgeTiesListedOften);
    else
      IntegerRow<Rem, false>(job, setup, scratch, y, work.Row(y), vector, edgeTiesListedOften);
  });
}

// Row y straight from the strips, the chain sub-pixel by sub-pixel.
__attribute__((target_clones("sse3", "default"))) void LiteralRow(const MapJob& job,
                                                                  const std::vector<Picture>& strips,
                                                                  std::int32_t y, std::uint8_t* out) {
  const LiteralChain chain(job.A, job.ViewStep, job.N, job.HardEdge);
  std::vector<const std::uint8_t*> rows(strips.size());
  for (std::size_t v = 0; v < strips.size(); ++v) rows[v] = strips[v].Row(y);
  const std::int32_t R = RowTerm(y, job.H, job.Flip);
  for (std::int32_t J = 0, col = 0, inGroup = 0; J < 3 * job.W; ++J) {
    const std::int32_t s = J % 3;
    const std::int64_t base = 3 * std::int64_t{col} + 2 - s;
    out[J + 2 - 2 * s] = chain.Byte(J, R, [&](std::int64_t v) { return rows[v][base]; });
    if (++inGroup == job.N) inGroup = 0, ++col;
  }
}

}  // namespace

std::uint8_t HalfWayBlend(std::int64_t w, std::uint8_t c1, std::uint8_t c2) { return HalfWayByte(w, c1, c2); }

bool EdgeTieRoundsUp(std::int32_t r, std::int32_t g, int binade) {
  const std::uint32_t C = EdgeSideMultiplier(EdgeSideFactor(binade));
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) return EdgeTieUpLane(r, g, C);
#endif
  const phase::TieSide side = SideOfResidue(r % 625 * EdgeSideFactor(binade) % 625);
  return side == phase::TieSide::Above || (side == phase::TieSide::On && (g & 1));
}

void LimitVectorWidth(VectorWidth widest) {
#if defined(__x86_64__) && defined(__GNUC__)
  widestVector.store(static_cast<int>(widest), std::memory_order_relaxed);
#else
  (void)widest;
#endif
}

bool FastMappingHolds(const MapJob& job, std::int32_t stripWidth) {
  // The integer passes address the rows of all views, end to end, with 32-bit offsets.
  if (std::int64_t{job.N} * stripWidth * 3 >= (std::int64_t{1} << 31) - 64) return false;
  if (job.ViewStep < 1 || job.ViewStep > kViewStepLimit || job.A < 1 || job.A > kIntegerLimit) return false;
  if (job.N >= (1 << 30)) return false;  // view indices up to 2N stay in 32 bits
  if (job.W <= 0 || job.H <= 0) return true;
  const std::int64_t lastJ = 3 * std::int64_t{job.W} - 1;
  const std::int64_t rowPart = std::int64_t{job.Flip ? job.H - 1 : job.H} * 10000;
  if (rowPart > kIntegerLimit) return false;
  return lastJ == 0 || job.A <= (kIntegerLimit - rowPart) / lastJ;
}

// One of three ways a geometry is mapped, chosen once: the chain sub-pixel by sub-pixel, or the
// integer passes with 32-bit or 64-bit remainders, with their set-up made.
struct PreparedMapping {
  MapJob job;
  int threads = 1;
  bool vector = true;
  std::variant<std::monostate, IntegerPlan<std::int32_t>, IntegerPlan<std::int64_t>> plan;
};

std::shared_ptr<const PreparedMapping> PrepareMapping(const MapJob& job, std::int32_t stripWidth, int threads,
                                                      bool vector) {
  auto made = std::make_shared<PreparedMapping>();
  made->job = job;
  made->vector = vector;
  if (job.W <= 0 || job.H <= 0) return made;
  if (job.ViewStep == 0) {
    // The first sub-pixel's division fails; its message depends on the dividend, as in a
    // top-to-bottom pass.
    SubPixelPhase(0, RowTerm(0, job.H, job.Flip), job.A, 0, job.N, job.HardEdge);
    throw Error(msg::kDivisionByZero);  // not reached: a zero divisor always fails above
  }
  if (threads <= 0) {
    // One thread per core, but none for less than about 64K sub-pixels: starting it would cost
    // more than it saves.
    const std::int64_t subPixels = 3 * std::int64_t{job.W} * job.H;
    threads = static_cast<int>(std::clamp<std::int64_t>(subPixels / 65536, 1, ResolveThreads(0)));
  }
  made->threads = threads;
  const std::int32_t stripBytes = 3 * stripWidth;
  if (!FastMappingHolds(job, stripWidth)) return made;
  if (job.ViewStep < (std::int64_t{1} << 30))
    made->plan = MakeIntegerPlan<std::int32_t>(job, stripBytes, vector);
  else
    made->plan = MakeIntegerPlan<std::int64_t>(job, stripBytes, vector);
  return made;
}

void MapPrepared(const PreparedMapping& prepared, const std::vector<Picture>& strips, Picture& work) {
  const MapJob& job = prepared.job;
  if (job.W <= 0 || job.H <= 0) return;
  if (const auto* narrow = std::get_if<IntegerPlan<std::int32_t>>(&prepared.plan))
    IntegerRows(job, *narrow, strips, prepared.threads, prepared.vector, work);
  else if (const auto* wide = std::get_if<IntegerPlan<std::int64_t>>(&prepared.plan))
    IntegerRows(job, *wide, strips, prepared.threads, prepared.vector, work);
  else
    ForEachRow(job.H, prepared.threads, [&](std::int32_t y) { LiteralRow(job, strips, y, work.Row(y)); });
}

void MapFromStrips(const MapJob& job, const std::vector<Picture>& strips, int threads, bool vector,
                   Picture& work) {
  if (job.W <= 0 || job.H <= 0) return;
  MapPrepared(*PrepareMapping(job, strips[0].Width(), threads, vector), strips, work);
}

}  // namespace vyrn::detail
