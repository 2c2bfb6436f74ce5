#pragma once
// Aligning a sequence of views: what a hand-held or phone sequence needs before it merges well.
//
// Every view is brought onto the middle view (view N / 2, from 0) by a similarity, a rotation
// and a scale about the photo's centre and a vertical shift, that takes away its vertical
// disparity. Horizontal shifts between views are parallax, the depth the screen shows, and are
// kept, apart from one shift a view that sets where the picture sits against the screen's plane:
// the key subject (a point of the first photo that then stands at the same place in every view),
// or, without one, the median disparity of the frame's centre third put at zero, or nothing at
// all (the arrangement as shot).
//
// Method. Each photo is read once into a reduced grey copy (its rows averaged in blocks as they
// are decoded; no photo is held whole). ORB features of each copy are matched against the middle
// view's, kept when the best match is clearly better than the second and mutual. The fit uses the
// vertical coordinate alone: y' - cy = a (x - cx) + b (y - cy) + t, a = s sin(angle), b = s cos(angle),
// so that horizontal parallax, which grows with depth, cannot tilt it (a ground plane that nears
// the camera from top to bottom would otherwise read as a rotation). A RANSAC over triples of
// matches finds the consistent ones; the fit is then refined on them: the view's copy is warped
// by the estimate and each match's neighbourhood found again there to a fraction of a pixel.
// The middle photo may itself be held a little turned: its rows then do not run along the
// baseline, and a nearer point sits a little higher or lower by the tangent of that tilt times its
// horizontal disparity. One fit over all views' matches, with one such slope for all, finds the
// tilt, and every view, the middle one included, is turned by it (ParallaxTilt in Align.cpp).
// The key subject is found by matching its neighbourhood along its row, view after view, each
// view searched around where its neighbour showed it.
//
// The views are then cut to the common frame: the largest rectangle, in the middle view's
// pixels, that every aligned view covers. Warping (AlignedViews.h) fills each pixel of it by
// bicubic interpolation of the photo at full size.
//
// Errors: AlignError (a vyrn::Error) names the view that could not be aligned and the view it was
// matched against; photos that do not load fail with PhotoLoadError naming the photo.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Picture.h"

namespace vyrn {

// Fewest matches a fit of one view may rest on; the largest turn and change of scale taken for a
// misalignment rather than a different picture.
inline constexpr int kMinAlignMatches = 40;
inline constexpr double kMaxAlignDegrees = 10.0;
inline constexpr double kMaxAlignScaleChange = 0.20;

// Why view Index (its place in the list) could not be aligned against view Other; the front ends
// show it as "<view>: cannot align with <other>: <why>" (CannotAlignMessage).
class AlignError : public Error {
 public:
  AlignError(std::size_t index, std::size_t other, const std::string& message)
      : Error(message), Index(index), Other(other) {}
  std::size_t Index, Other;
};
// A photo that does not load: the loader's message, and the photo's place.
class PhotoLoadError : public Error {
 public:
  PhotoLoadError(std::size_t index, const std::string& message) : Error(message), Index(index) {}
  std::size_t Index;
};

// Where the picture sits against the screen's plane.
enum class KeyMode {
  Auto,   // the median disparity of the frame's centre third at zero
  None,   // the horizontal arrangement as shot
  Point,  // the key subject at KeyX, KeyY of the first photo stands still
};

struct AlignSettings {
  KeyMode Key = KeyMode::Auto;
  double KeyX = 0, KeyY = 0;  // first photo's pixels
  int Threads = 0;            // 0: one per core the process may use
};

// One view's map from the common frame to its photo: the frame's pixel (X, Y) shows the photo at
//   x = M[0] * X + M[1] * Y + M[2],   y = M[3] * X + M[4] * Y + M[5]   (pixel centres at integers).
struct ViewMap {
  double M[6] = {1, 0, 0, 0, 1, 0};
  std::int32_t PhotoWidth = 0, PhotoHeight = 0;
  // What was found, for reports: the turn (degrees, counter-clockwise on the screen), the scale,
  // the vertical shift at the photo's centre and the horizontal shift put in (photo pixels),
  // and the matches the fit rests on (0 for the middle view).
  double Degrees = 0, Scale = 1, ShiftY = 0, ShiftX = 0;
  int Matches = 0;
};

struct Alignment {
  std::vector<ViewMap> Views;  // in the photos' order
  // The common frame in the middle view's pixels; every view is FrameWidth x FrameHeight.
  std::int32_t FrameLeft = 0, FrameTop = 0, FrameWidth = 0, FrameHeight = 0;
  // Where the frame's top-left pixel lies in the first photo (rounded).
  std::int32_t FirstLeft = 0, FirstTop = 0;
};

// "cannot align with <other>: <why>".
inline std::string CannotAlignMessage(const std::string& other, const AlignError& e) {
  return "cannot align with " + other + ": " + e.what();
}

// Called with 0..100 as the photos are read and matched, on the calling thread.
using AlignProgress = std::function<void(int position)>;
// Loads one photo whole, for photos that are not files (views made from a depth map).
using AlignLoader = std::function<void(const std::string& name, Picture& target)>;

// Aligns the photos (file names or view names, read as LoadPhotoFile reads them). One photo
// aligns to itself. Throws AlignError, PhotoLoadError, or Error for settings out of range (a key
// point outside the first photo).
Alignment AlignPhotos(const std::vector<std::string>& photos, const AlignSettings& settings,
                      const AlignProgress& progress = {}, const AlignLoader& loader = {});

// The same on pictures already in memory.
Alignment AlignPictures(const std::vector<const Picture*>& pictures, const AlignSettings& settings);

}  // namespace vyrn
