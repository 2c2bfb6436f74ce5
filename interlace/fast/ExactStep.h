#pragma once
// The exact step: the bytes the passes list, decided from the merge's tables and the chain's own
// last steps, never by the chain as a whole. Shared by every pass's tail and by the row driver.
#include <array>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

#include "interlace/fast/RowContract.h"

namespace vyrn::detail {

// The chain's last steps of a blend (two products and a sum) for a weight w = Frac(g / 10000)
// from tabled weights: the byte of a sum exactly half-way.
std::uint8_t ChainHalfWayByte(std::int64_t w, std::uint8_t c1, std::uint8_t c2);

// Every half-way byte of one weight w, as the chain rounds it. The sum (10000 - w) c2 + w c1 is
// half-way exactly when w (c1 - c2) = 5000 mod 10000, which holds for the differences in one
// class mod 10000 / gcd(w, 10000), or none. Bit 256 k + c2 of `up` says whether the chain gives
// the upper byte for the k-th such difference from `lowest` on.
struct HalfWaySides {
  int lowest = 0, step = 1;
  std::vector<std::uint64_t> up;
  // 256 k by c1 - c2 + 255 for the differences of the class (no division per byte).
  std::array<std::int32_t, 511> firstBit{};

  explicit HalfWaySides(std::int64_t w) {
    step = static_cast<int>(10000 / std::gcd(w, std::int64_t{10000}));
    lowest = -255;
    while (lowest <= 255 && ((w * lowest) % 10000 + 10000) % 10000 != 5000) ++lowest;
    const int count = lowest > 255 ? 0 : (255 - lowest) / step + 1;
    up.assign(static_cast<std::size_t>(count) * 4, 0);
    for (int k = 0; k < count; ++k) {
      const int difference = lowest + k * step;
      firstBit[static_cast<std::size_t>(difference + 255)] = 256 * k;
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
extern std::atomic<const HalfWaySides*> halfWayTables[10001];

// The first ones of each weight step by step, and the table built once a weight is met often.
std::uint8_t UntabledHalfWayByte(std::int64_t w, std::uint8_t c1, std::uint8_t c2);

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
std::uint8_t ExactByte(const ExactSteps& x, const std::uint8_t* const* rows, std::int32_t J, std::int32_t R);

}  // namespace vyrn::detail
