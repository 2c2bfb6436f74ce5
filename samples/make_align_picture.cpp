// The README's picture of the alignment, from a real scene: the five Tsukuba "head and lamp" views
// (scene1.row3.col1.png .. col5.png, photographs from five places in a row), each turned, scaled
// and shifted as a hand-held camera leaves them, then aligned as `vyrn align` aligns them. Two
// neighbouring views are shown as red-cyan anaglyphs before and after (grey of the left view in
// red, of the right view in green and blue): before, every edge shows red and cyan fringes above
// and below it; after, the fringes are only sideways, the depth. Draws docs/align.png:
//
//   build/bin/make_align_picture ../shared/data/multiview-tsukuba-5views docs/align.png
//
// and prints the turn the alignment found for each view beside the turn put in.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "align/AlignedViews.h"
#include "output/PngWriter.h"
#include "photos/PictureLoading.h"
#include "samples/LayeredScene.h"

using namespace vyrn;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The margin cut from every side of a misaligned view, so that no pixel of it lies beyond the
// photo: each view keeps (w - 2 kMarginX) x (h - 2 kMarginY) pixels.
constexpr std::int32_t kMarginX = 16, kMarginY = 32;

// `photo` as a hand-held camera would have stored it (scene::Misalignment about the photo's
// centre), cut by the margins; every pixel a bicubic interpolation of the photo, as the aligned
// views are made.
Picture HandHeld(const Picture& photo, const scene::Misalignment& m) {
  const double cx = (photo.Width() - 1) / 2.0, cy = (photo.Height() - 1) / 2.0;
  const double r = m.Degrees * kPi / 180.0, co = std::cos(r) / m.Scale, si = std::sin(r) / m.Scale;
  // Stored pixel (X + kMarginX, Y + kMarginY) shows the photo at c + R(-r) (stored - c - shift) / s.
  const double ox = kMarginX - cx - m.ShiftX, oy = kMarginY - cy - m.ShiftY;
  Alignment a;
  a.FrameWidth = photo.Width() - 2 * kMarginX, a.FrameHeight = photo.Height() - 2 * kMarginY;
  ViewMap v;
  v.M[0] = co, v.M[1] = si, v.M[2] = cx + co * ox + si * oy;
  v.M[3] = -si, v.M[4] = co, v.M[5] = cy - si * ox + co * oy;
  v.PhotoWidth = photo.Width(), v.PhotoHeight = photo.Height();
  a.Views = {v};
  return AlignedView(photo, a, 0);
}

// Grey of `left` in red, grey of `right` in green and blue, both cut to w x h from (x0, y0):
// where the two agree the picture is grey.
Picture Anaglyph(const Picture& left, const Picture& right, std::int32_t x0, std::int32_t y0, std::int32_t w,
                 std::int32_t h) {
  Picture out(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* l = left.Row(y0 + y) + 3 * std::size_t(x0 + x);
      const std::uint8_t* r = right.Row(y0 + y) + 3 * std::size_t(x0 + x);
      std::uint8_t* o = out.Row(y) + 3 * std::size_t(x);
      const auto grey = [](const std::uint8_t* p) {
        return static_cast<std::uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
      };
      o[0] = o[1] = grey(r);
      o[2] = grey(l);
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_align_picture TSUKUBA_FOLDER OUT.png\n");
    return 2;
  }
  // Turn (degrees), scale, sideways and vertical shift (pixels) of each view; the two shown,
  // the second and the middle one, are 1.5 degrees, 1.5 % and 20 pixels apart.
  const std::vector<scene::Misalignment> mis = {
      {1.5, 1.02, 3, 12}, {-1.0, 0.985, -2, -15}, {0.5, 1.0, 0, 5}, {2.0, 1.01, 4, -10}, {-1.5, 0.99, -3, 18}};
  std::vector<Picture> views;
  try {
    for (std::size_t i = 0; i < mis.size(); ++i) {
      Picture photo;
      LoadPhotoFile((std::filesystem::path(argv[1]) / ("scene1.row3.col" + std::to_string(i + 1) + ".png")).string(),
                    photo);
      views.push_back(HandHeld(photo, mis[i]));
    }
    std::vector<const Picture*> pointers;
    for (const Picture& p : views) pointers.push_back(&p);
    const Alignment a = AlignPictures(pointers, {});
    // The turns counter-clockwise on the screen, each view's and against the middle view's: what
    // was found is what undoes what was put in.
    for (std::size_t i = 0; i < mis.size(); ++i)
      std::printf("view %zu: turned %.2f degrees, found %.3f; against the middle view %.2f, found %.3f\n", i + 1,
                  -mis[i].Degrees, a.Views[i].Degrees, mis[2].Degrees - mis[i].Degrees,
                  a.Views[i].Degrees - a.Views[2].Degrees);
    const Picture l = AlignedView(views[1], a, 1), r = AlignedView(views[2], a, 2);
    // The same part of the middle view before and after: the common frame, side by side with a
    // white gap.
    const std::int32_t w = a.FrameWidth, h = a.FrameHeight, gap = 12;
    const Picture before = Anaglyph(views[1], views[2], a.FrameLeft, a.FrameTop, w, h);
    const Picture after = Anaglyph(l, r, 0, 0, w, h);
    Picture both(2 * w + gap, h);
    both.Fill(255, 255, 255);
    for (std::int32_t y = 0; y < h; ++y) {
      std::copy(before.Row(y), before.Row(y) + before.RowBytes(), both.Row(y));
      std::copy(after.Row(y), after.Row(y) + after.RowBytes(), both.Row(y) + 3 * std::size_t(w + gap));
    }
    SavePngFile(both, argv[2]);
  } catch (const Error& e) {
    std::fprintf(stderr, "make_align_picture: %s\n", e.what());
    return 1;
  }
  return 0;
}
