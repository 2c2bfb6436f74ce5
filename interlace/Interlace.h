#pragma once
// The interlacing engine: N photos of one scene become one W x H picture for a screen with a
// slanted lens sheet, sub-pixel by sub-pixel. Stage 1 crops every photo and squeezes it into a
// view strip, stage 2 interleaves the strips column by column, stage 3 maps every output
// sub-pixel from the interleaved strips along the slanted phase.
//
// Errors: every failure throws vyrn::Error with the message the user sees. Inputs outside the
// engine's domain (P or A not positive, negative sizes, an empty crop, a merge too large for
// memory) are refused before any photo is loaded; a photo that does not load stops the run with
// the loader's message, thrown as PhotoError so that a caller can tell which photo it was; a ViewStep of 0 fails at the first sub-pixel of stage 3 with the
// division messages, after stages 1 and 2 have run and `work` has become W x H.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Picture.h"
#include "photos/PictureLoading.h"

namespace vyrn {

// A photo of the list that did not load: the loader's message unchanged, and the photo's place in
// the list (0 for the first). When several fail, it is the first in list order.
class PhotoError : public Error {
 public:
  PhotoError(std::size_t index, const std::string& message, std::string detail = {})
      : Error(message, std::move(detail)), Index(index) {}
  std::size_t Index;
};

struct InterlaceParams {
  std::int32_t CropLeft = 0, CropTop = 0, CropWidth = 0, CropHeight = 0;  // photo pixels
  std::int32_t W = 0, H = 0;                                              // output size
  std::int32_t P = 0;                                                     // screen matching value
  std::int64_t A = 0;     // AngleValue = Round(angle / 3 * 10000)
  bool Flip = false;      // row term y instead of H - y
  bool HardEdge = false;  // every sub-pixel from a single view, never blended
};

// Called after each photo of stage 1 with Round(i * 50 / N) and after each photo of stage 2 with
// Round(i * 40 / N) + 50, in list order, always on the thread that called Interlace.
using ProgressReport = std::function<void(int position)>;
// Loads one photo; LoadPhotoFile unless a caller (a test) supplies its own. The fast path calls it
// from several threads at once (one photo per call), so it must not share unguarded state.
using PhotoLoader = std::function<void(const std::string& path, Picture& target)>;

// How the engine computes. Both paths give the same bytes, the same progress reports and the same
// errors; Reference is the step-by-step definition (one thread, the interleaved sheet, every
// sub-pixel through the extended-precision chain), Fast loads photos in parallel and maps rows
// on several threads with exact integer arithmetic. Without a loader of the caller's, Fast takes
// each strip from the photo file's rows as they are decoded, never holding a whole photo.
enum class EnginePath { Reference, Fast };

// Hands the rows of one photo to a sink, as VisitPhotoFileRows does for a file: the fast path's
// way to take strips from pictures made row by row (aligned views), never held whole.
using PhotoRowVisitor = std::function<void(const std::string& path, PictureRowSink& sink, FileBytes& fileBytes)>;

struct InterlaceOptions {
  EnginePath Path = EnginePath::Fast;
  int Threads = 0;     // 0: one per core; ignored by the reference path
  bool Vector = true;  // fast path: AVX2 where the processor has it; false keeps to portable code
};

// What Interlace refuses before loading any photo, for a merge of `n` views: a negative P or
// angle, sizes out of range, an empty crop, more memory than a merge may take.
void CheckInterlaceParams(const InterlaceParams& params, std::int32_t n);

// ViewStep = Round(P / N / 1000 * A); N = 0 fails with the division messages.
std::int64_t ComputeViewStep(std::int32_t P, std::int32_t N, std::int64_t A);
// StripWidth = Round(3 * W / N + 1).
std::int32_t ComputeStripWidth(std::int32_t W, std::int32_t N);

// The slanted phase of one output sub-pixel, as stage 3 defines it.
struct SubPixelPhaseValues {
  std::int64_t Phase = 0;         // f, position in 1/10000 of a view
  std::int64_t EdgeDistance = 0;  // g, phase units to the next view boundary
  std::int64_t View = 0;          // k
  std::int64_t SecondView = -1;   // k2 when blending, otherwise -1
  bool Blend = false;             // g <= 10000 and no hard edge
};
// Sub-pixel J of a row with RowTerm `rowTerm`; fails with the division messages when viewStep
// is 0.
SubPixelPhaseValues SubPixelPhase(std::int32_t J, std::int32_t rowTerm, std::int64_t A, std::int64_t viewStep,
                                  std::int32_t N, bool hardEdge);

// Runs the three stages over `photos` in order. On return `work` is the W x H result and `strips`
// holds the N view strips (the caller releases them with ReleaseStrips when done). Errors throw
// vyrn::Error; strips made so far stay in `strips` for the caller to release.
void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress, const PhotoLoader& loader = {});
void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress, const PhotoLoader& loader,
               const InterlaceOptions& options);
// The same with the fast path taking the photos' rows from `rows` instead of their files; the
// loader, which must give the same pictures, serves the reference path and the canvas after a
// failure.
void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress, const PhotoLoader& loader,
               const InterlaceOptions& options, const PhotoRowVisitor& rows);

// Stage 3 alone (with stage 2 on the reference path) over finished strips: N = strips.size()
// strips of ComputeStripWidth(W, N) x H; `work` becomes W x H. The crop fields of `params` are
// not used. Reports no progress.
void MapSubPixels(const std::vector<Picture>& strips, const InterlaceParams& params, Picture& work,
                  const InterlaceOptions& options = {});

// Stage 3 for many outputs of one geometry, as a video's frames are: the set-up that depends only
// on W, H, N, P, A, flip and hard edge is made once, here, and Map gives the bytes MapSubPixels
// gives for the same strips. The constructor refuses what MapSubPixels refuses, a ViewStep of 0
// included (with the division messages), before any strip exists.
namespace detail {
struct PreparedMapping;
}
class SubPixelMapper {
 public:
  SubPixelMapper(const InterlaceParams& params, std::int32_t n, const InterlaceOptions& options = {});
  ~SubPixelMapper();
  SubPixelMapper(const SubPixelMapper&) = delete;
  SubPixelMapper& operator=(const SubPixelMapper&) = delete;

  std::int32_t StripWidth() const { return stripWidth_; }
  std::int32_t Views() const { return n_; }
  // `strips` are Views() strips of StripWidth() x H; `work` becomes W x H.
  void Map(const std::vector<Picture>& strips, Picture& work) const;

 private:
  InterlaceParams params_;
  std::int32_t n_ = 0, stripWidth_ = 0;
  InterlaceOptions options_;
  std::shared_ptr<const detail::PreparedMapping> prepared_;
};

void ReleaseStrips(std::vector<Picture>& strips);

}  // namespace vyrn
