#pragma once
// Photo-like views of a layered scene, made in code with known geometry: the tests and the
// benchmarks of the alignment measure what it recovers against what was put in.
//
// The scene is a textured background plane and textured discs in front of it. View i of n is
// seen from a camera moved sideways: a layer of disparity d shows shifted by d * (i - (n - 1) / 2)
// pixels. The background's disparity may grow from top to bottom, as a ground plane nearing the
// camera does. Each view is then misaligned as a hand-held camera would be: turned and scaled
// about the photo's centre and shifted.
#include <cstdint>
#include <vector>

#include "common/Picture.h"

namespace vyrn::scene {

struct Disc {
  double X = 0, Y = 0, Radius = 0;  // in the middle view's ideal pixels
  double Disparity = 0;             // pixels per view step
  std::uint32_t Seed = 1;
};

struct Scene {
  std::int32_t Width = 640, Height = 480;
  double BackgroundDisparity = 0;  // at the top row
  double DisparityPerRow = 0;      // added for each row down
  std::uint32_t Seed = 7;
  std::vector<Disc> Discs;  // back to front
};

// How a view's stored photo lies against the ideal view: stored = C + s R(degrees) (ideal - C) + shift,
// with C the photo's centre and R turning clockwise as seen on the screen (rows run downward, so a
// positive turn takes a point right of the centre down); ViewMap::Degrees counts the other way.
struct Misalignment {
  double Degrees = 0, Scale = 1, ShiftX = 0, ShiftY = 0;
};

struct Point {
  double X = 0, Y = 0;
};
Point ToStored(const Scene& scene, const Misalignment& m, Point ideal);
Point ToIdeal(const Scene& scene, const Misalignment& m, Point stored);

// View `index` of `count`, misaligned by `m`.
Picture RenderView(const Scene& scene, int index, int count, const Misalignment& m);
// Where the centre of disc `disc` lies in the ideal view `index` of `count`.
Point DiscCentre(const Scene& scene, std::size_t disc, int index, int count);

// A picture misaligned by `m` (bilinear, edge pixels repeated): the fixture for real views.
Picture Misalign(const Picture& picture, const Misalignment& m);

}  // namespace vyrn::scene
