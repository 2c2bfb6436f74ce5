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
// f is not divided per sub-pixel: u * 10000 grows by A * 10000 from one sub-pixel to the next, so
// its quotient and remainder by V advance by fixed steps with one carry; only f mod 10000 * N is
// kept, which is all that k, r and k2 need. g depends on r alone, so a table of 10000 entries
// per merge gives it (or says "copy", or "in doubt").
// ---------------------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kIntegerLimit = std::int64_t{1} << 47;
constexpr std::int64_t kViewStepLimit = std::int64_t{1} << 40;
constexpr std::int16_t kCopy = 10001;       // g > 10000 whatever f: one view
constexpr std::int16_t kInDoubt = -1;       // a tie in g where it decides copy or weight

struct IntegerSetup {
  std::int64_t M = 0;         // 10000 * N: one period of the views in phase units
  std::int64_t stepQuot = 0;  // (A * 10000 div V) mod M
  std::int64_t stepRem = 0;   // A * 10000 mod V
  std::int64_t Dm = 0;        // D mod M
  std::vector<std::int16_t> edge;  // g (0..10000), kCopy or kInDoubt for each r = f mod 10000
};

IntegerSetup MakeIntegerSetup(const MapJob& job) {
  IntegerSetup t;
  const std::int64_t V = job.ViewStep;
  t.M = 10000 * std::int64_t{job.N};
  const std::int64_t step = job.A * 10000;
  t.stepQuot = (step / V) % t.M;
  t.stepRem = step % V;
  // The same two operations as the reference's 1 / ViewStep * 100000000.
  const Ext d = Div(1, V) * 100000000;
  t.Dm = Trunc(d) % t.M;
  t.edge.resize(10000);
  for (std::int64_t r = 0; r < 10000; ++r) {
    const std::int64_t num = (10000 - r) * V;
    const std::int64_t q = num / 10000, rem = num % 10000;
    if (rem == 5000) {
      // Either q or q + 1, depending on f's magnitude: decided the reference way unless both are
      // beyond 10000.
      t.edge[r] = q > 10000 ? kCopy : kInDoubt;
      continue;
    }
    const std::int64_t g = rem > 5000 ? q + 1 : q;
    // The weight is Frac(g / 10000): g = 10000 weighs 0, the byte is the second view's in full.
    t.edge[r] = g > 10000 ? kCopy : static_cast<std::int16_t>(g == 10000 ? 0 : g);
  }
  return t;
}

template <bool HardEdge>
void IntegerRow(const MapJob& job, const IntegerSetup& t, const std::uint8_t* const* rows, std::int32_t y,
                std::uint8_t* out) {
  const std::int32_t R = RowTerm(y, job.H, job.Flip);
  const std::int64_t V = job.ViewStep, M = t.M;
  const std::int32_t N = job.N;
  const std::int64_t start = std::int64_t{R} * 100000000;  // u * 10000 at J = 0
  std::int64_t rem = start % V;
  std::int64_t quot = (start / V) % M;  // floor(u * 10000 / V) mod M
  std::int32_t col = 0, inGroup = 0, s = 0;  // J div N, J mod N, J mod 3
  const std::int32_t count = 3 * job.W;
  for (std::int32_t J = 0; J < count; ++J) {
    const std::int64_t base = 3 * std::int64_t{col} + 2 - s;  // channel s of strip column J div N
    auto reference = [&] {
      return ReferenceByte(J, R, job.A, V, N, HardEdge, [&](std::int64_t v) { return rows[v][base]; });
    };
    std::uint8_t byte;
    const std::int64_t twice = 2 * rem;
    if (twice == V) {
      byte = reference();
    } else {
      std::int64_t fm = quot + (twice > V ? 1 : 0);  // f mod M
      if (fm == M) fm = 0;
      const std::int64_t k = fm / 10000;
      const std::uint8_t c1 = rows[k][base];
      if (HardEdge) {
        byte = c1;
      } else {
        const std::int64_t g = t.edge[fm - k * 10000];
        if (g == kCopy) {
          byte = c1;
        } else if (g == kInDoubt) {
          byte = reference();
        } else {
          const std::int64_t ahead = fm + t.Dm;  // (f + D) mod M, or that plus M
          std::int64_t k2 = ahead / 10000;
          const std::int64_t r2 = ahead - k2 * 10000;
          if (r2 == 0 || r2 == 9999) {
            byte = reference();
          } else {
            if (k2 >= N) k2 -= N;
            const std::int64_t num = (10000 - g) * rows[k2][base] + g * c1;
            const std::int64_t o = num / 10000, frac = num - o * 10000;
            byte = frac == 5000 ? reference() : static_cast<std::uint8_t>(o + (frac > 5000 ? 1 : 0));
          }
        }
      }
    }
    out[J + 2 - 2 * s] = byte;
    rem += t.stepRem;
    quot += t.stepQuot;
    if (rem >= V) rem -= V, ++quot;
    if (quot >= M) quot -= M;
    if (++s == 3) s = 0;
    if (++inGroup == N) inGroup = 0, ++col;
  }
}

}  // namespace

bool IntegerPhaseHolds(const MapJob& job) {
  if (job.ViewStep < 1 || job.ViewStep > kViewStepLimit || job.A < 1 || job.A > kIntegerLimit) return false;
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

  const bool integer = IntegerPhaseHolds(job);
  const IntegerSetup setup = integer ? MakeIntegerSetup(job) : IntegerSetup{};
  ForEachRow(job.H, threads, [&](std::int32_t y) {
    std::vector<const std::uint8_t*> rows(strips.size());
    for (std::size_t v = 0; v < strips.size(); ++v) rows[v] = strips[v].Row(y);
    std::uint8_t* out = work.Row(y);
    if (!integer) {
      const std::int32_t R = RowTerm(y, job.H, job.Flip);
      for (std::int32_t J = 0, col = 0, inGroup = 0; J < 3 * job.W; ++J) {
        const std::int32_t s = J % 3;
        const std::int64_t base = 3 * std::int64_t{col} + 2 - s;
        out[J + 2 - 2 * s] = ReferenceByte(J, R, job.A, job.ViewStep, job.N, job.HardEdge,
                                           [&](std::int64_t v) { return rows[v][base]; });
        if (++inGroup == job.N) inGroup = 0, ++col;
      }
    } else if (job.HardEdge) {
      IntegerRow<true>(job, setup, rows.data(), y, out);
    } else {
      IntegerRow<false>(job, setup, rows.data(), y, out);
    }
  });
}

}  // namespace vyrn::detail
