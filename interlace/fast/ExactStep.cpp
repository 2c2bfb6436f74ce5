// The exact step's slow parts: the chain's blend weights, the half-way tables built as weights
// come up, and the sub-pixels decided one by one.
#include "interlace/fast/ExactStep.h"

#include <memory>
#include <mutex>

namespace vyrn::detail {

namespace {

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

}  // namespace

// A blended byte whose exact sum is half-way, for a weight w = Frac(g / 10000) that is not a
// multiple of 625: the chain's last steps (two products and a sum, which depend on w, c1 and c2
// alone) from the tabled weights.
std::uint8_t ChainHalfWayByte(std::int64_t w, std::uint8_t c1, std::uint8_t c2) {
  static const BlendWeights weights;
  const Ext first = weights.w[w] * c1;
  const Ext second = weights.rest[w] * c2;
  return static_cast<std::uint8_t>(phase::RoundStep(second + first));
}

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

}  // namespace vyrn::detail
