// Stages 2 and 3: the interleaved sheet, and every output sub-pixel mapped along the slanted
// phase, the literal way over the sheet and the fast way straight from the strips.
#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "interlace/EngineDetail.h"

namespace vyrn::detail {

Picture BuildInterleavedSheet(const std::vector<Picture>& strips, std::int32_t W, const ProgressReport* progress) {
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

void MapFromSheet(const MapJob& job, const Picture& sheet, Picture& work) {
  for (std::int32_t y = 0; y < job.H; ++y) {
    const std::int32_t R = RowTerm(y, job.H, job.Flip);
    const std::uint8_t* row = sheet.Row(y);
    std::uint8_t* out = work.Row(y);
    for (std::int32_t J = 0; J < 3 * job.W; ++J) {
      const std::int32_t s = J % 3;
      // pos(v) = 3 * (v + N * (J div N)) + 2 - s
      const std::int64_t base = 3 * (std::int64_t{job.N} * (J / job.N)) + 2 - s;
      out[J + 2 - 2 * s] = ReferenceByte(J, R, job.A, job.ViewStep, job.N, job.HardEdge,
                                         [&](std::int64_t v) { return row[base + 3 * v]; });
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
//   k2 = ((f + D) div 10000) mod N               D = floor(d), d = fl(fl(1 / V) * 10^8)
//   byte = Round(((10000 - g) * c2 + g * c1) / 10000)     (g taken as 0 when it is 10000)
// The extended-precision chain computes each of them with a small error; a rounding can come out
// differently only if the exact value lies closer to a rounding boundary than that error. Within
// the range below (1 <= V <= 2^40, 1 <= A and u <= 2^47, so u * 10000 < 2^61):
//   f:  two roundings, relative error < 2^-63, absolute < f * 2^-63 ~ u * 10000 / V * 2^-63,
//       less than 1/(2V), the least distance of a non-tie from a half. Only u * 10000 mod V = V/2
//       is in doubt.
//   k:  f / 10000 < 2^48 has an ulp of at most 2^-15, far below the 1/10000 that separates
//       f / 10000 from the next integer, so Trunc gives f div 10000.
//   g:  Frac(f / 10000) is r / 10000 off by at most half an ulp of f / 10000 (2^-64 * f / 10000),
//       1 - Frac is exact for f >= 10000 and off by 2^-65 below; times V and rounded, the error is
//       below V * f * 2^-63 / 10000 + V * 2^-63 < 3e-5, under the 1/10000 between the exact value
//       and a half. Only (10000 - r) * V mod 10000 = 5000 is in doubt.
//   k2: fl(f + d) is off by at most 1/8 (f + d < 2^61), the division by 10000 by less than 1/5 of
//       a unit of f, so (f + d) / 10000 moves by less than 0.33 / 10000. Its floor can change only
//       when (f + D) mod 10000 is 0 or 9999.
//   byte: w = Frac(fl(g / 10000)) (0 at g = 10000), 1 - w, two products and a sum err by less
//       than 2^-54 in all, and the exact value is a multiple of 1/10000. Only a remainder of
//       exactly 5000 is in doubt.
// The sub-pixels in doubt (exact ties, and the two residues of k2) go through the reference chain
// itself, so they match by construction; outside the range the whole picture does.
//
// No division per sub-pixel: u * 10000 = J * A * 10000 + R * 10^8, and the quotient and
// remainder by V of the J part are the same for every row, so they are tabled once per merge;
// each row adds its own R part with one carry. Only the quotient mod 10000 * N is kept, as the
// view k and the place r within it, which is all that k, g and k2 need. g depends on r alone, so
// a table of 10000 entries per merge gives it (or says "copy", or "in doubt").
// ---------------------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kIntegerLimit = std::int64_t{1} << 47;
constexpr std::int64_t kViewStepLimit = std::int64_t{1} << 40;
constexpr std::int16_t kCopy = 10000;   // g > 10000 whatever f: the first view, weight 1
constexpr std::int16_t kInDoubt = -1;   // decided the reference way

// The J part of every row's phase: the quotient of J * A * 10000 by V, mod 10000 * N, as view
// (div 10000, mod N) and place (mod 10000), and the remainder. Rem is 32 bits when V is below
// 2^30, so that sums of two remainders stay in range and the first pass vectorises.
template <class Rem>
struct IntegerSetup {
  std::vector<Rem> remJ;             // (J * A * 10000) mod V
  std::vector<std::int32_t> placeJ;  // quotient mod 10000
  std::vector<std::int32_t> viewJ;   // quotient div 10000, mod N
  std::int32_t aheadPlace = 0, aheadView = 0;  // D mod 10000, D div 10000 mod N
  // By r + 1 for the place r = f mod 10000 (r = -1 marks a tie in f): the first view's weight in
  // 1/10000, Frac(g / 10000) for a blend (so 0 at g = 10000), kCopy when g > 10000, or kInDoubt
  // when the reference must decide: a tie in f or in g, or f + D ending in 0 or 9999 (a blend's
  // second view in doubt).
  std::vector<std::int16_t> weight;
};

template <class Rem>
IntegerSetup<Rem> MakeIntegerSetup(const MapJob& job) {
  IntegerSetup<Rem> t;
  const std::int64_t V = job.ViewStep, N = job.N;
  const std::int32_t count = 3 * job.W;
  t.remJ.resize(count);
  t.placeJ.resize(count);
  t.viewJ.resize(count);
  for (std::int32_t J = 0; J < count; ++J) {
    const std::int64_t x = std::int64_t{J} * job.A * 10000;
    t.remJ[J] = static_cast<Rem>(x % V);
    t.placeJ[J] = static_cast<std::int32_t>(x / V % 10000);
    t.viewJ[J] = static_cast<std::int32_t>(x / V / 10000 % N);
  }
  // The same two operations as the reference's 1 / ViewStep * 100000000.
  const std::int64_t D = Trunc(Div(1, V) * 100000000);
  t.aheadPlace = static_cast<std::int32_t>(D % 10000);
  t.aheadView = static_cast<std::int32_t>(D / 10000 % N);
  t.weight.resize(10001);
  t.weight[0] = kInDoubt;
  for (std::int32_t r = 0; r < 10000; ++r) {
    const std::int64_t num = (10000 - r) * V;
    const std::int64_t q = num / 10000, rem = num % 10000;
    std::int16_t w;
    if (rem == 5000)  // either q or q + 1, depending on f's magnitude, unless both are beyond 10000
      w = q > 10000 ? kCopy : kInDoubt;
    else {
      const std::int64_t g = rem > 5000 ? q + 1 : q;
      w = g > 10000 ? kCopy : static_cast<std::int16_t>(g == 10000 ? 0 : g);
    }
    const std::int32_t end = (r + t.aheadPlace) % 10000;
    if (w != kCopy && (end == 0 || end == 9999)) w = kInDoubt;
    t.weight[r + 1] = w;
  }
  return t;
}

// A sub-pixel whose integer form is in doubt, the reference way. Kept out of line and given only
// values, so that the row's state stays in registers.
[[gnu::noinline, gnu::cold]] std::uint8_t ByteInDoubt(const MapJob& job, const std::uint8_t* const* rows,
                                                     std::int64_t base, std::int32_t J, std::int32_t R) {
  return ReferenceByte(J, R, job.A, job.ViewStep, job.N, job.HardEdge, [rows, base](std::int64_t v) { return rows[v][base]; });
}

// Per-thread scratch of the two passes over a row.
struct RowScratch {
  std::vector<std::int32_t> view, second, place;
  std::vector<const std::uint8_t*> rows;
};

// The first pass over a row: every sub-pixel's views k and k2 and place r (-1 for a tie in f),
// from the tabled J part and the row's part of the phase.
template <class Rem>
void PhasePass(const Rem* __restrict remJ, const std::int32_t* __restrict placeJ, const std::int32_t* __restrict viewJ,
               std::int32_t count, Rem V, std::int32_t N, Rem rowRem, std::int32_t rowPlace, std::int32_t rowView,
               std::int32_t aheadStart, std::int32_t aheadView, std::int32_t* __restrict viewOut,
               std::int32_t* __restrict secondOut, std::int32_t* __restrict placeOut) {
  for (std::int32_t J = 0; J < count; ++J) {
    Rem rem = remJ[J] + rowRem;
    const Rem carry = rem >= V;
    rem -= V & -carry;
    const Rem twice = 2 * rem;
    // f = the quotient rounded: one up when the remainder is past half of V. The place sum is at
    // most 20000, so it wraps at most twice, and the view sum stays below 3N.
    std::int32_t r = placeJ[J] + rowPlace + static_cast<std::int32_t>(carry) + static_cast<std::int32_t>(twice > V);
    const std::int32_t wraps = static_cast<std::int32_t>(r >= 10000) + static_cast<std::int32_t>(r >= 20000);
    r -= 10000 * wraps;
    std::int32_t k = viewJ[J] + rowView + wraps;
    k -= N & -static_cast<std::int32_t>(k >= N);
    k -= N & -static_cast<std::int32_t>(k >= N);
    // k2 = (f + D) div 10000 mod N: D's views, and one more when the places carry.
    std::int32_t k2 = k + aheadView + static_cast<std::int32_t>(r >= aheadStart);
    k2 -= N & -static_cast<std::int32_t>(k2 >= N);
    viewOut[J] = k;
    secondOut[J] = k2;
    placeOut[J] = twice == V ? -1 : r;
  }
}

// One row in two passes. The first finds every sub-pixel's views k and k2 and place r (or -1 for
// a tie in f) with no state carried from one sub-pixel to the next, so the compiler vectorises
// it; the carries are arithmetic on 0/1 values, never branches. The second blends the two views
// with the first view's weight w (a copy is w = 10000, exact whatever the second view), again
// without a branch, and redoes the rare sub-pixels in doubt the reference way.
template <class Rem, bool HardEdge>
void IntegerRow(const MapJob& job, const IntegerSetup<Rem>& t, RowScratch& scratch, std::int32_t y,
                std::uint8_t* out) {
  const std::int32_t R = RowTerm(y, job.H, job.Flip);
  const std::int32_t N = job.N, count = 3 * job.W;
  const Rem V = static_cast<Rem>(job.ViewStep);
  const std::int64_t rowPart = std::int64_t{R} * 100000000;  // R * 10000 * 10000
  const std::int64_t rowQuot = rowPart / job.ViewStep;
  const Rem rowRem = static_cast<Rem>(rowPart % job.ViewStep);
  const std::int32_t rowPlace = static_cast<std::int32_t>(rowQuot % 10000);
  const std::int32_t rowView = static_cast<std::int32_t>(rowQuot / 10000 % N);

  PhasePass<Rem>(t.remJ.data(), t.placeJ.data(), t.viewJ.data(), count, V, N, rowRem, rowPlace, rowView,
                 10000 - t.aheadPlace, t.aheadView, scratch.view.data(), scratch.second.data(), scratch.place.data());
  const std::int32_t* viewOut = scratch.view.data();
  const std::int32_t* secondOut = scratch.second.data();
  const std::int32_t* placeOut = scratch.place.data();

  const std::uint8_t* const* rows = scratch.rows.data();
  const std::int16_t* weight = t.weight.data();
  std::int64_t col = 0;      // J div N
  std::int32_t inGroup = 0;  // J mod N
  auto subPixel = [&](std::int32_t J, std::int32_t s) {
    const std::int64_t base = 3 * col + 2 - s;  // channel s of strip column J div N
    const std::int32_t r = placeOut[J];
    const std::uint32_t c1 = rows[viewOut[J]][base];
    std::uint32_t byte;
    bool doubt;
    if (HardEdge) {
      byte = c1;
      doubt = r < 0;
    } else {
      const std::int32_t w = weight[r + 1];
      // For a kInDoubt weight the sum is meaningless and replaced below.
      const std::uint32_t num = (10000 - w) * rows[secondOut[J]][base] + w * c1;
      const std::uint32_t o = num / 10000, frac = num - o * 10000;
      byte = o + (frac > 5000);
      doubt = (w < 0) | (frac == 5000);
    }
    if (doubt) [[unlikely]]
      byte = ByteInDoubt(job, rows, base, J, R);
    out[J + 2 - 2 * s] = static_cast<std::uint8_t>(byte);
    if (++inGroup == N) inGroup = 0, ++col;
  };
  for (std::int32_t J = 0; J < count; J += 3) {
    subPixel(J, 0);
    subPixel(J + 1, 1);
    subPixel(J + 2, 2);
  }
}

template <class Rem>
void IntegerRows(const MapJob& job, const std::vector<Picture>& strips, int threads, Picture& work) {
  const IntegerSetup<Rem> setup = MakeIntegerSetup<Rem>(job);
  ForEachRow(job.H, threads, [&](std::int32_t y) {
    thread_local RowScratch scratch;
    scratch.view.resize(3 * static_cast<std::size_t>(job.W));
    scratch.second.resize(3 * static_cast<std::size_t>(job.W));
    scratch.place.resize(3 * static_cast<std::size_t>(job.W));
    scratch.rows.resize(strips.size());
    for (std::size_t v = 0; v < strips.size(); ++v) scratch.rows[v] = strips[v].Row(y);
    if (job.HardEdge)
      IntegerRow<Rem, true>(job, setup, scratch, y, work.Row(y));
    else
      IntegerRow<Rem, false>(job, setup, scratch, y, work.Row(y));
  });
}

}  // namespace

bool IntegerPhaseHolds(const MapJob& job) {
  if (job.ViewStep < 1 || job.ViewStep > kViewStepLimit || job.A < 1 || job.A > kIntegerLimit) return false;
  if (job.N >= (1 << 30)) return false;  // view indices up to 2N stay in 32 bits
  if (job.W <= 0 || job.H <= 0) return true;
  const std::int64_t lastJ = 3 * std::int64_t{job.W} - 1;
  const std::int64_t rowPart = std::int64_t{job.Flip ? job.H - 1 : job.H} * 10000;
  if (rowPart > kIntegerLimit) return false;
  return lastJ == 0 || job.A <= (kIntegerLimit - rowPart) / lastJ;
}

void MapFromStrips(const MapJob& job, const std::vector<Picture>& strips, int threads, Picture& work) {
  if (job.W <= 0 || job.H <= 0) return;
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

  if (!IntegerPhaseHolds(job)) {
    ForEachRow(job.H, threads, [&](std::int32_t y) {
      std::vector<const std::uint8_t*> rows(strips.size());
      for (std::size_t v = 0; v < strips.size(); ++v) rows[v] = strips[v].Row(y);
      std::uint8_t* out = work.Row(y);
      const std::int32_t R = RowTerm(y, job.H, job.Flip);
      for (std::int32_t J = 0, col = 0, inGroup = 0; J < 3 * job.W; ++J) {
        const std::int32_t s = J % 3;
        const std::int64_t base = 3 * std::int64_t{col} + 2 - s;
        out[J + 2 - 2 * s] = ReferenceByte(J, R, job.A, job.ViewStep, job.N, job.HardEdge,
                                           [&](std::int64_t v) { return rows[v][base]; });
        if (++inGroup == job.N) inGroup = 0, ++col;
      }
    });
  } else if (job.ViewStep < (std::int64_t{1} << 30)) {
    IntegerRows<std::int32_t>(job, strips, threads, work);
  } else {
    IntegerRows<std::int64_t>(job, strips, threads, work);
  }
}

}  // namespace vyrn::detail
