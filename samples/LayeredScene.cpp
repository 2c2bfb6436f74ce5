/*
 * Both renderers work backwards: for each stored pixel, ToIdeal finds the ideal point it shows and
 * the colour is taken there, so a turn or scale leaves no holes. RenderView computes that colour
 * from hashed noise, while Misalign blends it from a given picture. No state is kept between
 * calls. ToStored and DiscCentre give the matching true positions, so their formulas must change
 * together with the drawing.
 */
#include "samples/LayeredScene.h"

#include <algorithm>
#include <cmath>

namespace vyrn::scene {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Unsigned arithmetic wraps, so negative grid coordinates work too.
std::uint32_t Hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                    (std::uint64_t{seed} << 32 | seed);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h >> 16);
}

// Value noise: random values on a grid, blended smoothly in between; 0..1.
double Noise(double x, double y, std::uint32_t seed) {
  // A cast would round toward zero; floor puts x = -0.25 in cell -1 with tx = 0.75, so the pattern
  // runs on unbroken below zero.
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = x - fx, ty = y - fy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const auto v = [&](std::int64_t a, std::int64_t b) { return (Hash(a, b, seed) & 0xFFFF) / 65535.0; };
  const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * sx;
  const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// A texture with detail at several sizes, like foliage or gravel, in blue, green, red.
void Texture(double x, double y, std::uint32_t seed, std::uint8_t* out) {
  const double n = 0.45 * Noise(x / 5.0, y / 5.0, seed) + 0.35 * Noise(x / 13.0, y / 13.0, seed + 1) +
                   0.2 * Noise(x / 37.0, y / 37.0, seed + 2);
  const double tint = Noise(x / 90.0, y / 90.0, seed + 3);
  // Stretches the contrast: n up to 0.1875 gives black, n from 0.8125 full brightness.
  const double v = std::clamp(n * 1.6 - 0.3, 0.0, 1.0);
  out[0] = static_cast<std::uint8_t>(std::lround(255 * v * (0.5 + 0.5 * tint)));
  out[1] = static_cast<std::uint8_t>(std::lround(255 * v));
  out[2] = static_cast<std::uint8_t>(std::lround(255 * v * (1.0 - 0.5 * tint)));
}

Point Centre(const Scene& s) { return {(s.Width - 1) / 2.0, (s.Height - 1) / 2.0}; }

}  // namespace

Point ToStored(const Scene& scene, const Misalignment& m, Point ideal) {
  const Point c = Centre(scene);
  const double r = m.Degrees * kPi / 180.0, co = std::cos(r) * m.Scale, si = std::sin(r) * m.Scale;
  const double x = ideal.X - c.X, y = ideal.Y - c.Y;
  return {c.X + co * x - si * y + m.ShiftX, c.Y + si * x + co * y + m.ShiftY};
}

// Undoes ToStored in reverse order: the shift first, then the turn and the scale, which must not
// be 0. With 90 degrees, Scale 2 and no shift, a point 10 right of the centre is stored 20 below
// it, and comes back as 0.5 * 20 = 10 right.
Point ToIdeal(const Scene& scene, const Misalignment& m, Point stored) {
  const Point c = Centre(scene);
  const double r = m.Degrees * kPi / 180.0, co = std::cos(r) / m.Scale, si = std::sin(r) / m.Scale;
  const double x = stored.X - c.X - m.ShiftX, y = stored.Y - c.Y - m.ShiftY;
  return {c.X + co * x + si * y, c.Y - si * x + co * y};
}

Picture RenderView(const Scene& scene, int index, int count, const Misalignment& m) {
  Picture p = Picture::Unfilled(scene.Width, scene.Height);
  const double step = index - (count - 1) / 2.0;
  for (std::int32_t y = 0; y < scene.Height; ++y) {
    std::uint8_t* out = p.Row(y);
    for (std::int32_t x = 0; x < scene.Width; ++x, out += 3) {
      const Point u = ToIdeal(scene, m, {double(x), double(y)});
      bool drawn = false;
      // Starts at the frontmost disc and stops at the first hit, so nearer discs hide farther
      // ones.
      for (std::size_t k = scene.Discs.size(); k-- > 0 && !drawn;) {
        const Disc& d = scene.Discs[k];
        // Takes the parallax back, so that the texture moves with its disc: with Disparity 4 and
        // step -2, a disc at X = 100 shows at 92, and 92 + 8 = 100.
        const double sx = u.X - d.Disparity * step;
        if (std::hypot(sx - d.X, u.Y - d.Y) <= d.Radius) {
          Texture(sx, u.Y, d.Seed, out);
          drawn = true;
        }
      }
      if (!drawn) {
        const double disparity = scene.BackgroundDisparity + scene.DisparityPerRow * u.Y;
        Texture(u.X - disparity * step, u.Y, scene.Seed, out);
      }
    }
  }
  return p;
}

// The step must match RenderView's; the result still has to go through ToStored to give a place in
// a misaligned view.
Point DiscCentre(const Scene& scene, std::size_t disc, int index, int count) {
  const Disc& d = scene.Discs[disc];
  return {d.X + d.Disparity * (index - (count - 1) / 2.0), d.Y};
}

Picture Misalign(const Picture& picture, const Misalignment& m) {
  Scene frame;
  frame.Width = picture.Width(), frame.Height = picture.Height();
  Picture out = Picture::Unfilled(picture.Width(), picture.Height());
  const auto at = [&](std::int64_t x, std::int64_t y, int c) {
    // Sample points and their right and lower neighbours can lie outside the picture, so clamping
    // must come before Row.
    x = std::clamp<std::int64_t>(x, 0, picture.Width() - 1);
    y = std::clamp<std::int64_t>(y, 0, picture.Height() - 1);
    return double(picture.Row(static_cast<std::int32_t>(y))[3 * x + c]);
  };
  for (std::int32_t y = 0; y < out.Height(); ++y)
    for (std::int32_t x = 0; x < out.Width(); ++x) {
      const Point u = ToIdeal(frame, m, {double(x), double(y)});
      const double fx = std::floor(u.X), fy = std::floor(u.Y), tx = u.X - fx, ty = u.Y - fy;
      const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
      for (int c = 0; c < 3; ++c) {
        const double top = at(ix, iy, c) * (1 - tx) + at(ix + 1, iy, c) * tx;
        const double bottom = at(ix, iy + 1, c) * (1 - tx) + at(ix + 1, iy + 1, c) * tx;
        // The weights sum to 1, so the blend stays within 0 to 255.
        out.Row(y)[3 * x + c] = static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
      }
    }
  return out;
}

}  // namespace vyrn::scene
