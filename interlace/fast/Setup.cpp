// The fast stage 3's set-up, once per merge: the J part of every row's phase, the weights by
// place with the edge ties' sides, the phase ties' runs and constants, and where each vector pass
// finds its views' bytes. Everything after it is integer arithmetic.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <numeric>
#include <vector>

#include "interlace/fast/RowContract.h"
#include "interlace/fast/TieSides.h"

namespace vyrn::detail {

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

// A weight table entry for the edge distance g.
inline std::int16_t EncodeWeight(std::int64_t g) {
  if (g > 10000) return kCopy;
  const std::int16_t w = static_cast<std::int16_t>(g == 10000 ? 0 : g);
  return w % 625 == 0 ? w : static_cast<std::int16_t>(w | kExact);
}

}  // namespace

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

template IntegerSetup<std::int32_t> MakeIntegerSetup<std::int32_t>(const MapJob&, std::int32_t);
template IntegerSetup<std::int64_t> MakeIntegerSetup<std::int64_t>(const MapJob&, std::int32_t);
template void FillTieSides<std::int32_t>(IntegerSetup<std::int32_t>&);
template void FillTieSides<std::int64_t>(IntegerSetup<std::int64_t>&);

}  // namespace vyrn::detail
