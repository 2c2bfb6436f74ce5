// Renders the bundled sample sequence: five views of a small scene (three spheres at different
// depths over a tiled floor, in front of a painted backdrop), as a camera sliding sideways would
// take them. The views converge at depth 5: nearer things shift left from view to view, farther
// ones right, by a few pixels per view, the parallax a glasses-free 3D screen needs.
//
//   make_sample [FOLDER]   writes FOLDER/view1.jpg .. view5.jpg (default: the current folder)
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/AtomicFile.h"
#include "samples/SampleJpeg.h"
#include "samples/SampleVec.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kViews = 5, kSamples = 3;  // kSamples^2 rays per pixel
constexpr double kFocal = 640;                                        // pixels
constexpr double kBaseline = 0.07;  // camera step between views, scene units
constexpr double kConvergence = 5;  // depth that stays in place
constexpr double kFloorY = -1.3, kBackdropZ = 11;

struct Sphere {
  Vec centre;
  double radius;
  Vec colour;
};

const Sphere kSpheres[] = {
    {{-0.75, -0.62, 3.8}, 0.6, {0.85, 0.18, 0.12}},  // near, red
    {{0.85, -0.45, 5.0}, 0.8, {0.15, 0.55, 0.25}},   // at the convergence depth, green
    {{-0.1, 0.5, 7.5}, 0.7, {0.2, 0.35, 0.85}},      // far, blue
};
const Vec kLight = Vec{-0.5, 0.8, -0.6}.Unit();

double HitSphere(Vec origin, Vec dir, const Sphere& s) {
  const Vec oc = origin - s.centre;
  const double b = oc.Dot(dir), c = oc.Dot(oc) - s.radius * s.radius, disc = b * b - c;
  if (disc < 0) return -1;
  const double t = -b - std::sqrt(disc);
  return t > 1e-6 ? t : -1;
}

bool InShadow(Vec point) {
  for (const Sphere& s : kSpheres)
    if (HitSphere(point, kLight, s) > 0) return true;
  return false;
}

// The backdrop: a warm-to-cool wash with a lattice of soft discs, so its depth shows too.
Vec Backdrop(Vec p) {
  const double u = p.x * 0.6, v = p.y * 0.6;
  Vec c = Vec{0.95, 0.85, 0.6} * (0.5 - v * 0.12) + Vec{0.45, 0.6, 0.8} * (0.5 + v * 0.12);
  const double du = u - std::floor(u) - 0.5, dv = v - std::floor(v) - 0.5;
  const double disc = std::clamp((0.28 - std::sqrt(du * du + dv * dv)) * 20, 0.0, 1.0);
  return c * (1 - 0.25 * disc) + Vec{0.9, 0.75, 0.3} * (0.25 * disc);
}

Vec Floor(Vec p) {
  const bool dark = (static_cast<int>(std::floor(p.x * 1.5)) + static_cast<int>(std::floor(p.z * 1.5))) & 1;
  Vec c = dark ? Vec{0.35, 0.3, 0.28} : Vec{0.85, 0.82, 0.75};
  if (InShadow(p + Vec{0, 1e-4, 0})) c = c * 0.55;
  return c;
}

Vec Trace(Vec origin, Vec dir) {
  double nearest = 1e30;
  const Sphere* hit = nullptr;
  for (const Sphere& s : kSpheres) {
    const double t = HitSphere(origin, dir, s);
    if (t > 0 && t < nearest) nearest = t, hit = &s;
  }
  if (hit) {
    const Vec p = origin + dir * nearest, n = (p - hit->centre).Unit();
    const double diffuse = std::max(0.0, n.Dot(kLight));
    const Vec half = (kLight - dir).Unit();
    const double shine = std::pow(std::max(0.0, n.Dot(half)), 40);
    return hit->colour * (0.2 + 0.8 * diffuse) + Vec{1, 1, 1} * (0.5 * shine);
  }
  const double tFloor = dir.y < 0 ? (kFloorY - origin.y) / dir.y : 1e30;
  const double tBack = (kBackdropZ - origin.z) / dir.z;
  if (tFloor < tBack) return Floor(origin + dir * tFloor);
  return Backdrop(origin + dir * tBack);
}

std::vector<unsigned char> RenderView(int view) {
  const double camX = (view - (kViews - 1) / 2.0) * kBaseline;
  // Shifting the image by the convergence disparity keeps depth kConvergence still.
  const double shift = kFocal * camX / kConvergence;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Vec sum{0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples - kWidth / 2.0 + shift;
          const double py = kHeight / 2.0 - (y + (sy + 0.5) / kSamples);
          sum = sum + Trace({camX, 0, 0}, Vec{px / kFocal, py / kFocal, 1}.Unit());
        }
      const Vec c = sum * (1.0 / (kSamples * kSamples));
      unsigned char* out = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      out[0] = static_cast<unsigned char>(std::clamp(c.x, 0.0, 1.0) * 255 + 0.5);
      out[1] = static_cast<unsigned char>(std::clamp(c.y, 0.0, 1.0) * 255 + 0.5);
      out[2] = static_cast<unsigned char>(std::clamp(c.z, 0.0, 1.0) * 255 + 0.5);
    }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_sample [FOLDER]\n");
    return 2;
  }
  const std::string folder = argc == 2 ? argv[1] : ".";
  try {
    for (int v = 0; v < kViews; ++v) {
      std::vector<unsigned char> rgb = RenderView(v);
      const std::string path = folder + "/view" + std::to_string(v + 1) + ".jpg";
      vyrn::WriteFileAtomically(path, EncodeSampleJpeg(rgb, kWidth, kHeight, 85));
      std::printf("%s\n", path.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
