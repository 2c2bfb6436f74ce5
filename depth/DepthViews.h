#pragma once
// Views from one photo and its depth map: N pictures of the scene as seen from N viewpoints in a
// row, leftmost first, the order the merge takes its photos in.
//
// View k of N (k = 0 leftmost) moves each pixel sideways by
//   shift = Round(-(k - (N - 1) / 2) * S * (depth / Max - F))
// pixels (positive: to the right), evaluated in 80-bit long double one operation at a time in the
// order written, Round rounding half to even: a = (N - 1) / 2 (exact: a whole or half number),
// b = k - a, c = -b, e = c * S, q = depth / Max, r = q - F, shift = Round(e * r). Depth values are
// integers 0..Max, so each view computes its shifts once per value into a table, and every
// machine and thread count gets the same bytes. Example: N = 8, S = 4, F = 0.5: view 0 moves
// white (depth Max) pixels by Round(3.5 * 4 * 0.5) = 7 to the right and black ones 7 to the left;
// view 7 the other way round; a pixel at the focus stays wherever it is.
//
// Near pixels (depth above F) therefore move left as the viewpoint moves right, far ones right.
// S is the shift between two neighbouring views of a pixel at full depth with focus 0; without
// one it is a 200th of the photo's width (3.2 pixels for a 640-pixel photo).
//
// Occlusion: where several pixels of a row land on one place the nearest (largest depth) wins;
// two pixels of equal depth move alike and never meet, so the winner does not depend on the order
// of the work. Holes, the places no pixel reaches, are what a near thing uncovers: each run of
// them takes the background beside it, from its far side (the neighbour with the smaller depth,
// or the only one at the picture's edge). The run continues that neighbour's side pixel by pixel:
// a hole of length L right of its far side takes at x the pixel at x - L (left of it, x + L), as
// long as that pixel is no nearer than the neighbour; where it is, the neighbour's own colour.
// When both neighbours are equally near, the hole is a gap that shows what lies behind both: it
// takes the colour of the landed pixel nearest to it that is farther than they are (the left one
// at equal distances; the left neighbour when the row has nothing farther). So a hole shows
// background, never black and never a near object drawn out. A row whose pixels all move past
// the picture stays as the photo has it.
//
// Errors: every failure throws vyrn::Error with the message the user sees.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Arith.h"
#include "common/Picture.h"
#include "depth/DepthMap.h"

namespace vyrn {

inline constexpr std::int32_t kMaxDepthViews = 64;

struct DepthViewSettings {
  std::int32_t Count = 8;       // N, 1 to kMaxDepthViews
  std::optional<Ext> Strength;  // S in pixels, 0 or more; none: DefaultDepthStrength
  Ext Focus = 0.5L;             // F, 0 to 1: the depth that stays in place
};

// A 200th of the width.
Ext DefaultDepthStrength(std::int32_t width);

// The shift of view k of N for every depth value 0..max.
std::vector<std::int32_t> DepthShiftTable(std::int32_t k, std::int32_t N, Ext strength, Ext focus,
                                          std::uint32_t max);

// The views of one photo, once checked: count, strength and focus in range, a depth map of the
// photo's size, and no pixel of any view moved by the photo's width or more (which would carry it
// past the picture wherever it started).
class DepthViews {
 public:
  // `photoName` and `depthName` name the files in messages. The photo and the depth map are
  // read, not copied: they must outlive this object.
  DepthViews(const Picture& photo, const DepthMap& depth, const DepthViewSettings& settings,
             const std::string& photoName, const std::string& depthName);

  std::int32_t Count() const { return count_; }
  Ext Strength() const { return strength_; }
  // The largest distance any pixel moves in any view.
  std::int32_t LargestShift() const { return largestShift_; }

  // View k (0 leftmost), rows on up to `threads` threads (0: one per core).
  Picture View(std::int32_t k, int threads = 0) const;
  // The same into `target`, whose memory is reused when it already has the photo's size (every
  // byte is written): a caller making view after view saves a fresh picture's cost each time.
  void View(std::int32_t k, Picture& target, int threads = 0) const;

 private:
  const Picture& photo_;
  const DepthMap& depth_;
  std::int32_t count_ = 0;
  Ext strength_ = 0;
  std::int32_t largestShift_ = 0;
  std::vector<std::vector<std::int32_t>> shifts_;  // per view, per depth value
};

}  // namespace vyrn
