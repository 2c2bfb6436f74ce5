#pragma once
// Pieces of the interlacing engine shared by its source files; not part of the engine's API.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Arith.h"
#include "common/PhaseRounding.h"
#include "common/Picture.h"
#include "interlace/Interlace.h"

namespace vyrn::detail {

// Progress after photo i (1-based) of stage 1 and of stage 2: the integer products i * 50 and
// i * 40 divided by N, rounded.
inline int Stage1Position(std::int64_t i, std::int64_t n) { return static_cast<int>(Round(Ext(i * 50) / n)); }
inline int Stage2Position(std::int64_t i, std::int64_t n) {
  return static_cast<int>(Round(Ext(i * 40) / n) + 50);
}

// The blended byte Round((1 - w) * c2 + w * c1) with w = Frac(g / 10000), step by step.
inline std::uint8_t BlendByte(std::int64_t g, std::uint8_t c1, std::uint8_t c2) {
  const Ext w = Frac(Ext(g) / 10000);
  const Ext first = w * c1;
  const Ext second = (1 - w) * c2;
  return static_cast<std::uint8_t>(Round(second + first));
}

// One output byte the reference way; view(v) is the byte of view v at this sub-pixel's place.
template <class ViewByte>
std::uint8_t ReferenceByte(std::int32_t J, std::int32_t rowTerm, std::int64_t A, std::int64_t viewStep,
                           std::int32_t N, bool hardEdge, const ViewByte& view) {
  const SubPixelPhaseValues ph = SubPixelPhase(J, rowTerm, A, viewStep, N, hardEdge);
  const std::uint8_t c1 = view(ph.View);
  if (!ph.Blend) return c1;
  return BlendByte(ph.EdgeDistance, c1, view(ph.SecondView));
}

// One output byte by the chain, step by step as stage 3 writes it: the operations of
// SubPixelPhase and BlendByte, inline. `ahead` is 1 / ViewStep * 10^8, the same value at every
// sub-pixel. ViewStep is not 0: the caller fails the first sub-pixel the checked way instead.
struct LiteralChain {
  Ext A = 0, V = 1, ahead = 0;
  std::int64_t N = 1;
  bool hardEdge = false;

  LiteralChain(std::int64_t a, std::int64_t viewStep, std::int32_t n, bool hard)
      : A(Ext(a)), V(Ext(viewStep)), ahead(Ext(1) / Ext(viewStep) * 100000000), N(n), hardEdge(hard) {}

  template <class ViewByte>
  std::uint8_t Byte(std::int32_t J, std::int32_t R, const ViewByte& view) const {
    const Ext u = Ext(J) * A + Ext(R) * 10000;
    const std::int64_t f = phase::RoundStep(u / V * 10000);
    const Ext views = Ext(f) / 10000;
    const std::int64_t band = phase::TruncStep(views);
    const std::int64_t g = phase::RoundStep((1 - phase::FracStep(views, band)) * V);
    const std::uint8_t c1 = view(band % N);
    if (hardEdge || g > 10000) return c1;
    const std::int64_t k2 = phase::TruncStep((ahead + Ext(f)) / 10000) % N;
    const Ext x = Ext(g) / 10000;
    const Ext w = phase::FracStep(x, phase::TruncStep(x));
    const Ext first = w * c1;
    const Ext second = (1 - w) * view(k2);
    return static_cast<std::uint8_t>(phase::RoundStep(second + first));
  }
};

inline std::int32_t RowTerm(std::int32_t y, std::int32_t H, bool flip) { return flip ? y : H - y; }

// ---- Stage 1 (ViewStrips.cpp) ----

struct StripJob {
  const std::vector<std::string>* photos = nullptr;
  const PhotoLoader* load = nullptr;
  // The photos are files to be read the way LoadPhotoFile reads them (no loader of the caller's):
  // the fast path then takes the strips' pixels from the rows as they are decoded.
  bool FromFiles = false;
  const ProgressReport* progress = nullptr;
  std::int32_t CropLeft = 0, CropTop = 0, CropWidth = 0, CropHeight = 0;
  std::int32_t StripWidth = 0, H = 0;
};

// Nearest-neighbour sampling: destination index d of dstLen takes source index
// floor((2d + 1) * srcLen / (2 * dstLen)), the source pixel under the destination pixel's centre.
std::vector<std::int32_t> NearestIndices(std::int32_t srcLen, std::int32_t dstLen);

// The literal stage 1: one photo at a time onto the crop canvas `canvas` (already
// CropWidth x CropHeight), then stretched into its strip.
void BuildStripsReference(const StripJob& job, Picture& canvas, std::vector<Picture>& strips);
// What the literal stage 1 leaves on its canvas once photo `made` - 1 is done and photo `made`
// fails: the earlier `canvas` cut or extended to the crop size when no photo was made (made = 0),
// otherwise photo made - 1 on black (loaded again; black alone if that load fails now).
void CanvasAfterPhotos(const StripJob& job, std::size_t made, Picture& canvas);
// The same strips sampled straight from each photo, photos decoded on up to `threads` threads;
// `meanwhile` runs on the calling thread once the decoding has started.
void BuildStripsFast(const StripJob& job, int threads, std::vector<Picture>& strips,
                     const std::function<void()>& meanwhile);

// ---- Stage 3 (SubPixelMapping.cpp) ----

struct MapJob {
  std::int32_t W = 0, H = 0, N = 0;
  std::int64_t A = 0, ViewStep = 0;
  bool Flip = false, HardEdge = false;
};

// The interleaved sheet of stage 2, reporting progress after each strip when `progress` is set.
Picture BuildInterleavedSheet(const std::vector<Picture>& strips, std::int32_t W,
                              const ProgressReport* progress);
// The literal stage 3 over the sheet, one thread; `work` is already W x H.
void MapFromSheet(const MapJob& job, const Picture& sheet, Picture& work);
// Stage 3 straight from the strips on `threads` threads (0: as many as the size makes worth it, up
// to one per core), with the processor's vector instructions where it has them when `vector`;
// `work` is already W x H.
void MapFromStrips(const MapJob& job, const std::vector<Picture>& strips, int threads, bool vector,
                   Picture& work);
// Stage 3's set-up for one geometry (MapJob and strip width), made once and used for any number of
// outputs: a video's frames. MapPrepared gives the bytes MapFromStrips gives. Preparing fails as
// the first sub-pixel would when ViewStep is 0.
struct PreparedMapping;
std::shared_ptr<const PreparedMapping> PrepareMapping(const MapJob& job, std::int32_t stripWidth, int threads,
                                                      bool vector);
void MapPrepared(const PreparedMapping& prepared, const std::vector<Picture>& strips, Picture& work);
// The blended byte of a sum (10000 - w) c2 + w c1 exactly half-way, for a weight w (1 to 9999,
// not a multiple of 625), as the chain rounds it: the fast stage 3's answer for those bytes.
std::uint8_t HalfWayBlend(std::int64_t w, std::uint8_t c1, std::uint8_t c2);
// Whether the fast stage 3 rounds an edge-distance tie (10000 - r) V / 10000 = g + 1/2 up to g + 1
// in band binade `binade` (1 to 60), where that binade keeps the side its place's residue names.
bool EdgeTieRoundsUp(std::int32_t r, std::int32_t g, int binade);

// Which places r = f mod 10000 (by r) a phase f of a merge with angle value A and ViewStep V can
// take: a superset of them, small at round matching values.
std::vector<bool> ReachedPlaces(std::int64_t A, std::int64_t V);
// The widest vector instructions MapFromStrips may use where the processor has them: AVX2, or
// AVX-512 with byte permutes. Tests narrow it to check each width on one machine.
enum class VectorWidth { Avx2, Avx512 };
void LimitVectorWidth(VectorWidth widest);
// Whether MapFromStrips decides every sub-pixel with its integer arithmetic and tables (ViewStep
// at least 1, phases within the range the argument beside it covers, strips of `stripWidth`
// addressable end to end with 32-bit offsets); otherwise it takes the chain sub-pixel by
// sub-pixel.
bool FastMappingHolds(const MapJob& job, std::int32_t stripWidth);

// ---- Threads (RowWorkers.cpp) ----

// The thread count an option asks for: 0 means one per core.
int ResolveThreads(int requested);
// Runs body(y) for y = 0 .. count - 1 on up to `threads` threads (the caller's included, the
// others from a pool kept between calls), rows handed out in increasing order in runs of
// consecutive rows. When rows fail, every row below the lowest
// failing one still runs, and the lowest failing row's exception is rethrown, so the error is
// the one a single top-to-bottom pass would meet first.
void ForEachRow(std::int32_t count, int threads, const std::function<void(std::int32_t)>& body);

}  // namespace vyrn::detail
