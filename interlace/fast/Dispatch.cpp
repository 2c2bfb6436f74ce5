// The dispatch table of the fast stage 3's pass widths: nothing else in the engine tests the
// processor.
#include "interlace/fast/Dispatch.h"

#include <array>
#include <atomic>

namespace vyrn::detail {

namespace {

// Builds for another processor or compiler answer false, which leaves the vector widths marked
// absent in PassWidths.
bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The 64-byte pass permutes bytes across a whole register (VBMI) and compresses lanes.
bool HasAvx512Bytes() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512cd");
#else
  return false;
#endif
}

// Process-wide cap, initially Avx512 so that it holds nothing back until LimitVectorWidth lowers
// it.
std::atomic<int> widestVector{static_cast<int>(VectorWidth::Avx512)};

}  // namespace

const std::vector<PassWidth>& PassWidths() {
  // Built on the first call, so the processor is asked once. Rows must stand in the order of
  // VectorWidth's values, because TakesWidth uses the value as an index.
  static const std::vector<PassWidth> kWidths = {
      {VectorWidth::Portable, "portable", "", true},
      {VectorWidth::Avx2, "AVX2 (32 bytes)", "AVX2", HasAvx2()},
      {VectorWidth::Avx512, "AVX-512 (64 bytes)", "AVX-512 VBMI", HasAvx512Bytes()}};
  return kWidths;
}

std::string PassWidthsLine() { return PassWidthsLine(PassWidths()); }

// With AVX2 but no AVX-512 this gives "widths run: portable, AVX2 (32 bytes); not tested: AVX-512
// (64 bytes) (no AVX-512 VBMI here)".
std::string PassWidthsLine(const std::vector<PassWidth>& widths) {
  std::string run, skipped;
  for (const PassWidth& w : widths) {
    std::string& list = w.present ? run : skipped;
    list += (list.empty() ? "" : ", ") + std::string(w.name);
    if (!w.present) list += std::string(" (no ") + w.instructions + " here)";
  }
  return "widths run: " + run + "; not tested: " + (skipped.empty() ? "none" : skipped);
}

bool TakesWidth(VectorWidth width, bool vector) {
  if (width == VectorWidth::Portable) return true;
  // Relaxed order is enough, as the cap is a lone number that publishes no other data.
  return vector && widestVector.load(std::memory_order_relaxed) >= static_cast<int>(width) &&
         PassWidths()[static_cast<std::size_t>(width)].present;
}

void LimitVectorWidth(VectorWidth widest) {
  widestVector.store(static_cast<int>(widest), std::memory_order_relaxed);
}

}  // namespace vyrn::detail
