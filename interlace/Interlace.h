#pragma once
// The interlacing engine: N photos of one scene become one W x H picture for a screen with a
// slanted lens sheet, sub-pixel by sub-pixel. Stage 1 crops every photo and squeezes it into a
// view strip, stage 2 interleaves the strips column by column, stage 3 maps every output
// sub-pixel from the interleaved strips along the slanted phase.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

struct InterlaceParams {
  std::int32_t CropLeft = 0, CropTop = 0, CropWidth = 0, CropHeight = 0;  // photo pixels
  std::int32_t W = 0, H = 0;  // output size
  std::int32_t P = 0;         // screen matching value
  std::int64_t A = 0;         // AngleValue = Round(angle / 3 * 10000)
  bool Flip = false;          // row term y instead of H - y
  bool HardEdge = false;      // every sub-pixel from a single view, never blended
};

// Called after each photo of stage 1 with Round(i * 50 / N) and after each photo of stage 2 with
// Round(i * 40 / N) + 50, in list order.
using ProgressReport = std::function<void(int position)>;
// Loads one photo; LoadPhotoFile unless a caller (a test) supplies its own.
using PhotoLoader = std::function<void(const std::string& path, Picture& target)>;

// ViewStep = Round(P / N / 1000 * A); N = 0 fails with the division messages.
std::int64_t ComputeViewStep(std::int32_t P, std::int32_t N, std::int64_t A);
// StripWidth = Round(3 * W / N + 1).
std::int32_t ComputeStripWidth(std::int32_t W, std::int32_t N);

// Runs the three stages over `photos` in order. On return `work` is the W x H result and `strips`
// holds the N view strips (the caller releases them with ReleaseStrips when done). Errors throw
// vyrn::Error; strips made so far stay in `strips` for the caller to release.
void Interlace(const std::vector<std::string>& photos, const InterlaceParams& params, Picture& work,
               std::vector<Picture>& strips, const ProgressReport& progress,
               const PhotoLoader& loader = {});

void ReleaseStrips(std::vector<Picture>& strips);

}  // namespace vyrn
