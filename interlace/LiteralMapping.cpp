// Stage 2, the interleaved sheet, and the literal stage 3: every output sub-pixel by the chain,
// step by step, over the sheet or straight from the strips. What every fast pass is held to.
#include <cstring>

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

}  // namespace vyrn::detail
