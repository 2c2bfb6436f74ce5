#include "interlace/Interlace.h"

#include <algorithm>
#include <limits>

#include "common/Arith.h"
#include "common/Error.h"
#include "interlace/EngineDetail.h"
#include "photos/PictureLoading.h"

namespace vyrn {
namespace {

// Everything a merge holds at once (strips, sheet, output, crop canvas) stays under this.
constexpr std::int64_t kMaxMergeBytes = std::int64_t{3} << 30;

std::int32_t ViewCount(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw Error("Too many photos for one merge (" + std::to_string(size) + ")");
  return static_cast<std::int32_t>(size);
}

// Inputs for which the phase is meaningless: a negative P or angle would give negative phases and
// view indices below 0. A P or an angle of 0 is not refused here: it makes ViewStep 0, which fails
// with the arithmetic error at the first sub-pixel, as any other ViewStep of 0 does.
void CheckDomain(const InterlaceParams& p) {
  if (p.P < 0) throw Error("The matching value must not be negative (it is " + std::to_string(p.P) + ")");
  if (p.A < 0) throw Error("The slant angle must not be negative (AngleValue " + std::to_string(p.A) + ")");
  CheckPictureSize(p.W, p.H, "Output");
}

void CheckCrop(const InterlaceParams& p) {
  CheckPictureSize(p.CropWidth, p.CropHeight, "Crop rectangle");
  if ((p.CropWidth == 0 || p.CropHeight == 0) && p.W > 0 && p.H > 0)
    throw Error("The crop rectangle is empty (" + std::to_string(p.CropWidth) + " x " +
                std::to_string(p.CropHeight) + " photo pixels): there is nothing to merge");
}

// Sizes are checked one picture at a time first, so the products below stay far from overflow.
void CheckMemory(const InterlaceParams& p, std::int32_t n, std::int32_t stripWidth) {
  const std::int64_t sheetWidth = 3 * std::int64_t{p.W} + n;
  CheckPictureSize(stripWidth, p.H, "View strip");
  CheckPictureSize(sheetWidth, p.H, "Interleaved sheet");
  const std::int64_t total = std::int64_t{n} * stripWidth * p.H * 3 + sheetWidth * p.H * 3 +
                             std::int64_t{p.W} * p.H * 3 + std::int64_t{p.CropWidth} * p.CropHeight * 3;
  if (total > kMaxMergeBytes)
    throw Error("The merge needs " + std::to_string((total + (1 << 20) - 1) >> 20) +
                " MB of memory, more than the " + std::to_string(kMaxMergeBytes >> 20) + " MB allowed");
}

detail::MapJob MakeMapJob(const InterlaceParams& p, std::int32_t n, std::int64_t viewStep) {
  detail::MapJob job;
  job.W = p.W;
  job.H = p.H;
  job.N = n;
  job.A = p.A;
  job.ViewStep = viewStep;
  job.Flip = p.Flip;
  job.HardEdge = p.HardEdge;
  return job;
}

// The fast stage 3 writes every byte of `work`, so its earlier content does not matter and a new
// `work` is not cleared first; one of the output's size keeps its memory. Should the mapping fail
// part way (no memory or threads to be had), `work` is black rather than half unset.
void MapWholeOutput(const detail::MapJob& map, const std::vector<Picture>& strips,
                    const InterlaceParams& params, const InterlaceOptions& options, Picture& work) {
  if (work.Width() != params.W || work.Height() != params.H) work.ResetUnfilled(params.W, params.H);
  try {
    detail::MapFromStrips(map, strips, options.Threads, options.Vector, work);
  } catch (...) {
    work.Fill(0, 0, 0);
    throw;
  }
}

}  // namespace

void CheckInterlaceParams(const InterlaceParams& params, std::int32_t n) {
  CheckDomain(params);
  CheckCrop(params);
  if (n > 0) CheckMemory(params, n, ComputeStripWidth(params.W, n));
}

std::int64_t ComputeViewStep(std::int32_t P, std::int32_t N, std::int64_t A) {
  return Round(Div(Div(P, N), 1000) * A);
}

std::int32_t ComputeStripWidth(std::int32_t W, std::int32_t N) {
  return Low32(Round(Div(Ext(3) * W, N) + 1));
}

// The slanted phase. u = J * A + R * 10000 is the sub-pixel's place across the lens sheet: A per
// sub-pixel to the right, 10000 per row. One view spans ViewStep phase units, so
// f = u / ViewStep * 10000 counts views in 1/10000; the sub-pixel shows view
// k = (f div 10000) mod N, and g is how far the next view boundary is. A sub-pixel spans 10000
// phase units, so one that a boundary crosses (g <= 10000) blends view k with the view k2 one
// sub-pixel further on.
// Example: P = 8000, N = 2, angle 5 (A = 16667), ViewStep 66668; row term 1, J = 3:
// u = 60001, f = Round(60001 / 66668 * 10000) = 9000, g = Round(0.1 * 66668) = 6667, k = 0,
// k2 = Trunc((1 / 66668 * 10^8 + 9000) / 10000) mod 2 = 1: 2/3 of view 0 and 1/3 of view 1.
SubPixelPhaseValues SubPixelPhase(std::int32_t J, std::int32_t rowTerm, std::int64_t A, std::int64_t viewStep,
                                  std::int32_t N, bool hardEdge) {
  SubPixelPhaseValues v;
  const Ext u = Ext(J) * A + Ext(rowTerm) * 10000;
  v.Phase = Round(Div(u, viewStep) * 10000);
  const Ext views = Ext(v.Phase) / 10000;
  v.EdgeDistance = Round((1 - Frac(views)) * viewStep);
  v.View = Mod(Trunc(views), N);
  v.Blend = !hardEdge && v.EdgeDistance <= 10000;
  if (v.Blend) v.SecondView = Mod(Trunc((Div(1, viewStep) * 100000000 + v.Phase) / 10000), N);
  return v;
}

void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress, const PhotoLoader& loader) {
  Interlace(photos, params, work, strips, progress, loader, InterlaceOptions{});
}

void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress, const PhotoLoader& loader,
               const InterlaceOptions& options) {
  Interlace(photos, params, work, strips, progress, loader, options, PhotoRowVisitor());
}

void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress, const PhotoLoader& loader,
               const InterlaceOptions& options, const PhotoRowVisitor& rows) {
  const std::int32_t n = ViewCount(photos.size());
  if (n == 0) ComputeViewStep(params.P, n, params.A);  // fails with the division messages
  CheckDomain(params);
  CheckCrop(params);
  const std::int64_t viewStep = ComputeViewStep(params.P, n, params.A);
  const std::int32_t stripWidth = ComputeStripWidth(params.W, n);
  CheckMemory(params, n, stripWidth);

  const PhotoLoader load = loader ? loader : PhotoLoader(LoadPhotoFile);
  detail::StripJob job;
  job.photos = &photos;
  job.load = &load;
  job.FromFiles = !loader || rows;
  if (rows) job.rows = &rows;
  job.progress = &progress;
  job.CropLeft = params.CropLeft;
  job.CropTop = params.CropTop;
  job.CropWidth = params.CropWidth;
  job.CropHeight = params.CropHeight;
  job.StripWidth = stripWidth;
  job.H = params.H;

  strips.clear();
  const detail::MapJob map = MakeMapJob(params, n, viewStep);
  if (options.Path == EnginePath::Reference) {
    work.Resize(params.CropWidth, params.CropHeight);
    detail::BuildStripsReference(job, work, strips);
    const Picture sheet = detail::BuildInterleavedSheet(strips, params.W, &progress);
    work.Resize(params.W, params.H);
    detail::MapFromSheet(map, sheet, work);
    return;
  }
  // A ViewStep of 0 fails at the first sub-pixel, after stages 1 and 2 and with `work` holding the
  // last photo's canvas at the output's size; outside the integer range of stage 3 a sub-pixel
  // may fail too (a phase beyond 64 bits). Nothing is gained by the fast way there, and the
  // literal way leaves exactly what a failure leaves.
  if (params.W > 0 && params.H > 0 && !detail::FastMappingHolds(map, stripWidth)) {
    InterlaceOptions literal = options;
    literal.Path = EnginePath::Reference;
    Interlace(photos, params, work, strips, progress, loader, literal, rows);
    return;
  }
  // The strips are sampled straight from the photos, so nothing is drawn on the crop canvas:
  // `work` is given what the canvas would hold only where someone can see it, when a photo fails
  // and the run stops in stage 1.
  try {
    detail::BuildStripsFast(job, detail::ResolveThreads(options.Threads), strips, [] {});
  } catch (...) {
    detail::CanvasAfterPhotos(job, strips.size(), work);
    throw;
  }
  // Stage 2 is folded into stage 3, which reads the strips where the sheet would hold them.
  if (progress)
    for (std::int32_t i = 1; i <= n; ++i) progress(detail::Stage2Position(i, n));
  MapWholeOutput(map, strips, params, options, work);
}

namespace {

void CheckStrips(const std::vector<Picture>& strips, std::int32_t stripWidth, std::int32_t H) {
  for (const Picture& strip : strips)
    if (strip.Width() != stripWidth || strip.Height() != H)
      throw Error("A view strip is " + std::to_string(strip.Width()) + " x " +
                  std::to_string(strip.Height()) + " pixels instead of " + std::to_string(stripWidth) +
                  " x " + std::to_string(H));
}

}  // namespace

void MapSubPixels(const std::vector<Picture>& strips, const InterlaceParams& params, Picture& work,
                  const InterlaceOptions& options) {
  const std::int32_t n = ViewCount(strips.size());
  if (n == 0) throw Error("There are no view strips to map");
  CheckDomain(params);
  const std::int32_t stripWidth = ComputeStripWidth(params.W, n);
  CheckStrips(strips, stripWidth, params.H);
  const detail::MapJob map = MakeMapJob(params, n, ComputeViewStep(params.P, n, params.A));
  if (options.Path == EnginePath::Reference) {
    const Picture sheet = detail::BuildInterleavedSheet(strips, params.W, nullptr);
    work.Resize(params.W, params.H);
    detail::MapFromSheet(map, sheet, work);
    return;
  }
  work.Resize(params.W, params.H);
  detail::MapFromStrips(map, strips, options.Threads, options.Vector, work);
}

SubPixelMapper::SubPixelMapper(const InterlaceParams& params, std::int32_t n, const InterlaceOptions& options)
    : params_(params), n_(n), options_(options) {
  if (n <= 0) throw Error("There are no view strips to map");
  CheckDomain(params);
  stripWidth_ = ComputeStripWidth(params.W, n);
  CheckPictureSize(stripWidth_, params.H, "View strip");
  const detail::MapJob map = MakeMapJob(params, n, ComputeViewStep(params.P, n, params.A));
  if (options.Path == EnginePath::Fast)
    prepared_ = detail::PrepareMapping(map, stripWidth_, options.Threads, options.Vector);
  else if (map.ViewStep == 0 && params.W > 0 && params.H > 0)
    SubPixelPhase(0, detail::RowTerm(0, params.H, params.Flip), params.A, 0, n, params.HardEdge);
}

SubPixelMapper::~SubPixelMapper() = default;

void SubPixelMapper::Map(const std::vector<Picture>& strips, Picture& work) const {
  if (static_cast<std::int64_t>(strips.size()) != n_)
    throw Error(std::to_string(strips.size()) + " view strips for a mapping of " + std::to_string(n_) + " views");
  CheckStrips(strips, stripWidth_, params_.H);
  if (!prepared_) {
    MapSubPixels(strips, params_, work, options_);
    return;
  }
  if (work.Width() != params_.W || work.Height() != params_.H) work.ResetUnfilled(params_.W, params_.H);
  try {
    detail::MapPrepared(*prepared_, strips, work);
  } catch (...) {
    work.Fill(0, 0, 0);
    throw;
  }
}

void ReleaseStrips(std::vector<Picture>& strips) {
  strips.clear();
  strips.shrink_to_fit();
}

}  // namespace vyrn
