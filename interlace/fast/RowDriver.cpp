// The fast stage 3's row driver: the merge's set-up, then for every row the cuts into runs (where
// D', the phase-tie run or the band binade changes), the passes of the widest width the
// processor has (fast/Dispatch.h), and the doubts they list handed to the exact step.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <type_traits>
#include <memory>
#include <variant>
#include <vector>

#include "common/Error.h"
#include "common/PhaseRounding.h"
#include "interlace/EngineDetail.h"
#include "interlace/fast/Dispatch.h"
#include "interlace/fast/ExactStep.h"
#include "interlace/fast/PortablePasses.h"
#include "interlace/fast/RowContract.h"
#include "interlace/fast/TieSides.h"
#include "interlace/fast/VectorPasses.h"

namespace vyrn::detail {

namespace {

// The range of the argument in fast/RowContract.h.
constexpr std::int64_t kIntegerLimit = std::int64_t{1} << 47;
constexpr std::int64_t kViewStepLimit = std::int64_t{1} << 40;

// Whether the rows take the 64-byte pass.
template <class Rem>
bool WideRows(const IntegerSetup<Rem>& t, bool vector) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Views are picked by byte compares, one pass per view: up to 64 views.
  return std::is_same_v<Rem, std::int32_t> && t.windowsFit && t.tieScalesHold && t.exact.N <= 64 &&
         TakesWidth(VectorWidth::Avx512, vector);
#else
  (void)t, (void)vector;
  return false;
#endif
}

// Whether the rows take the AVX2 window pass (where they do not take the 64-byte one).
template <class Rem>
bool WindowRows(const IntegerSetup<Rem>& t, bool vector) {
#if defined(__x86_64__) && defined(__GNUC__)
  return TakesWidth(VectorWidth::Avx2, vector) && !WideRows(t, vector) && t.halvesFit && t.exact.N <= 64;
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
      // Half-way blends with an inexact weight depend on the bytes too; where the row above had
      // more than one in 200, they are listed without a branch.
      const WidePassFn pass =
          WidePassFor(HardEdge, ties, edgeTies, unsettled, !HardEdge && scratch.halfWaysAbove * 200 > count);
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
  const bool avx2 = TakesWidth(VectorWidth::Avx2, vector);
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
        got = WindowBlendRunAvx2(HardEdge, row, weight, begin, to, out, doubts,
                                 {weights, t.halvesTwoPieces, listCommon, t.edgeTiesOften, halfWaysCommon});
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

}  // namespace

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

std::uint8_t HalfWayBlend(std::int64_t w, std::uint8_t c1, std::uint8_t c2) { return HalfWayByte(w, c1, c2); }

bool EdgeTieRoundsUp(std::int32_t r, std::int32_t g, int binade) {
  const std::uint32_t C = EdgeSideMultiplier(EdgeSideFactor(binade));
#if defined(__x86_64__) && defined(__GNUC__)
  if (TakesWidth(VectorWidth::Avx2, true)) return EdgeTieUpLane(r, g, C);
#else
  (void)C;
#endif
  const phase::TieSide side = SideOfResidue(r % 625 * EdgeSideFactor(binade) % 625);
  return side == phase::TieSide::Above || (side == phase::TieSide::On && (g & 1));
}

bool PhaseTieRoundsUp(std::int32_t r, const phase::PhaseTieScale& scale) {
  const std::array<std::uint32_t, 2> c = PhaseTieProduct(scale);
  return PhaseTieUp(r, c[0], c[1]);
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
