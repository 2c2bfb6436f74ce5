// The README's picture of the alignment: two neighbouring views of a layered scene, misaligned as
// a hand-held camera leaves them, shown as red-cyan anaglyphs before and after `vyrn align`
// (left view in red, right view in green and blue, both grey): before, every edge shows red and cyan fringes
// above and below it; after, the fringes are only sideways, the depth. Draws docs/align.png:
//
//   build/bin/make_align_picture docs/align.png
#include <cstdio>
#include <string>

#include "align/AlignedViews.h"
#include "output/PngWriter.h"
#include "samples/LayeredScene.h"

using namespace vyrn;

namespace {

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_align_picture OUT.png\n");
    return 2;
  }
  scene::Scene s;
  s.Width = 960, s.Height = 640;
  s.BackgroundDisparity = -2;
  s.DisparityPerRow = 4.0 / 640;
  s.Discs = {{250, 230, 140, 4, 41}, {680, 380, 170, 8, 42}, {480, 320, 90, 12, 43}};
  const Picture left = scene::RenderView(s, 0, 2, {1.2, 1.012, 4, 9});
  const Picture right = scene::RenderView(s, 1, 2, {-0.8, 0.99, -3, -8});
  AlignSettings settings;
  settings.Key = KeyMode::Auto;
  const Alignment a = AlignPictures({&left, &right}, settings);
  const Picture l = AlignedView(left, a, 0), r = AlignedView(right, a, 1);
  // The same 440 x 300 part of the scene, before and after, side by side with a white gap.
  const std::int32_t w = 440, h = 300, gap = 12;
  const Picture before = Anaglyph(left, right, 260, 170, w, h);
  const Picture after = Anaglyph(l, r, 260 - a.FrameLeft, 170 - a.FrameTop, w, h);
  Picture both(2 * w + gap, h);
  both.Fill(255, 255, 255);
  for (std::int32_t y = 0; y < h; ++y) {
    std::copy(before.Row(y), before.Row(y) + before.RowBytes(), both.Row(y));
    std::copy(after.Row(y), after.Row(y) + after.RowBytes(), both.Row(y) + 3 * std::size_t(w + gap));
  }
  SavePngFile(both, argv[1]);
  return 0;
}
