// Renders the bundled photo with a depth map: one view of a small scene (a ball, a box and a
// pillar on a tiled floor before a painted wall) and its depth, as a phone's portrait mode or a
// renderer would store them. The depth map is 16-bit grey, white near, black far, proportional
// to 1 / distance so that equal steps of depth give equal steps of parallax.
//
//   make_depth_sample [FOLDER]   writes FOLDER/depth-photo.jpg and FOLDER/depth-map.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "output/AtomicFile.h"
#include "samples/SampleJpeg.h"
#include "samples/SampleVec.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSamples = 3;   // kSamples^2 rays per pixel
constexpr double kFocal = 600;                             // pixels
constexpr double kFloorY = -1.2, kWallZ = 9, kNear = 2.5;  // kNear: the distance that is white

const Vec kLight = Vec{-0.6, 0.9, -0.5}.Unit();

struct Hit {
  double t = 1e30;
  Vec colour{0, 0, 0};
};

double Checker(double a, double b) {
  return ((static_cast<int>(std::floor(a)) + static_cast<int>(std::floor(b))) & 1) ? 1.0 : 0.0;
}

void Sphere(Vec dir, Vec centre, double radius, Vec colour, Hit& hit) {
  const double b = -centre.Dot(dir), c = centre.Dot(centre) - radius * radius, disc = b * b - c;
  if (disc < 0) return;
  const double t = -b - std::sqrt(disc);
  if (t <= 0 || t >= hit.t) return;
  const Vec n = (dir * t - centre).Unit();
  const double shade = 0.25 + 0.75 * std::max(0.0, n.Dot(kLight));
  const double stripe = 0.8 + 0.2 * std::sin((n.y + n.x) * 18);
  hit = {t, colour * (shade * stripe)};
}

// An axis-aligned box [lo, hi], by the slab method; each face shaded by its own normal.
void Box(Vec dir, Vec lo, Vec hi, Vec colour, Hit& hit) {
  double t0 = 0, t1 = 1e30;
  int axis = -1;
  const double d[3] = {dir.x, dir.y, dir.z}, l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) < 1e-12) {
      if (0 < l[i] || 0 > h[i]) return;
      continue;
    }
    double a = l[i] / d[i], b = h[i] / d[i];
    if (a > b) std::swap(a, b);
    if (a > t0) t0 = a, axis = i;
    t1 = std::min(t1, b);
  }
  if (axis < 0 || t0 > t1 || t0 >= hit.t) return;
  const Vec n = axis == 0   ? Vec{d[0] > 0 ? -1.0 : 1.0, 0, 0}
                : axis == 1 ? Vec{0, d[1] > 0 ? -1.0 : 1.0, 0}
                            : Vec{0, 0, d[2] > 0 ? -1.0 : 1.0};
  const Vec p = dir * t0;
  const double grain = 0.85 + 0.15 * Checker(p.x * 4 + p.z * 4, p.y * 4);
  hit = {t0, colour * ((0.3 + 0.7 * std::max(0.0, n.Dot(kLight))) * grain)};
}

Hit Trace(Vec dir) {
  Hit hit;
  if (dir.y < 0) {
    const double t = kFloorY / dir.y;
    const Vec p = dir * t;
    if (p.z < kWallZ) hit = {t, Checker(p.x * 1.2, p.z * 1.2) ? Vec{0.82, 0.78, 0.7} : Vec{0.36, 0.3, 0.26}};
  }
  if (dir.z > 0) {
    const double t = kWallZ / dir.z;
    const Vec p = dir * t;
    if (t < hit.t) {
      // A painted wall: a wash from warm to cool, with a lattice of diamonds.
      const double u = p.x * 0.8, v = p.y * 0.8;
      const double du = std::fabs(u - std::floor(u) - 0.5), dv = std::fabs(v - std::floor(v) - 0.5);
      const double diamond = du + dv < 0.3 ? 1 : 0;
      const Vec wash = Vec{0.95, 0.8, 0.55} * (0.5 - v * 0.1) + Vec{0.4, 0.55, 0.85} * (0.5 + v * 0.1);
      hit = {t, wash * (1 - 0.3 * diamond) + Vec{0.85, 0.3, 0.35} * (0.3 * diamond)};
    }
  }
  Box(dir, {0.5, kFloorY, 5.2}, {1.7, 0.1, 6.4}, {0.3, 0.6, 0.35}, hit);    // the box, middle distance
  Box(dir, {-2.6, kFloorY, 7.0}, {-1.9, 1.8, 7.7}, {0.7, 0.65, 0.6}, hit);  // the pillar, far
  Sphere(dir, {-0.55, -0.45, 3.4}, 0.75, {0.9, 0.25, 0.15}, hit);           // the ball, near
  return hit;
}

void Render(std::vector<unsigned char>& rgb, std::vector<std::uint16_t>& depth) {
  rgb.assign(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
  depth.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Vec sum{0, 0, 0};
      double nearest = 1e30;  // distance along the view axis
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples - kWidth / 2.0;
          const double py = kHeight / 2.0 - (y + (sy + 0.5) / kSamples);
          const Vec dir = Vec{px / kFocal, py / kFocal, 1}.Unit();
          const Hit hit = Trace(dir);
          sum = sum + hit.colour;
          nearest = std::min(nearest, hit.t * dir.z);
        }
      const Vec c = sum * (1.0 / (kSamples * kSamples));
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      rgb[3 * i] = static_cast<unsigned char>(std::clamp(c.x, 0.0, 1.0) * 255 + 0.5);
      rgb[3 * i + 1] = static_cast<unsigned char>(std::clamp(c.y, 0.0, 1.0) * 255 + 0.5);
      rgb[3 * i + 2] = static_cast<unsigned char>(std::clamp(c.z, 0.0, 1.0) * 255 + 0.5);
      // A pixel on an outline blends a near thing with what lies behind it; its depth is the
      // nearest of its rays', so the blend moves with the near thing instead of staying behind as
      // a ghost of its outline.
      const double near = (1 / nearest - 1 / kWallZ) / (1 / kNear - 1 / kWallZ);
      depth[i] = static_cast<std::uint16_t>(std::clamp(near, 0.0, 1.0) * 65535 + 0.5);
    }
}

// 16-bit grey PNG; libpng's simplified writer takes the samples in the machine's byte order.
std::string EncodeDepthPng(const std::vector<std::uint16_t>& depth) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_LINEAR_Y;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, depth.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_depth_sample: %s\n", image.message);
    std::exit(1);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_depth_sample [FOLDER]\n");
    return 2;
  }
  const std::string folder = argc == 2 ? argv[1] : ".";
  try {
    std::vector<unsigned char> rgb;
    std::vector<std::uint16_t> depth;
    Render(rgb, depth);
    vyrn::WriteFileAtomically(folder + "/depth-photo.jpg", EncodeSampleJpeg(rgb, kWidth, kHeight, 90));
    vyrn::WriteFileAtomically(folder + "/depth-map.png", EncodeDepthPng(depth));
    std::printf("%s/depth-photo.jpg\n%s/depth-map.png\n", folder.c_str(), folder.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_depth_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
