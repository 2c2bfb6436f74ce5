/*
 * Draws a synthetic multi-view clip and writes it to a video file. WriteClip asks DrawFrame for
 * one picture per frame, and DrawFrame tiles the DrawView result of each viewpoint into the cells
 * of the layout. Drawing depends only on the clip's settings and the frame and view numbers, so a
 * test can redraw any view to compare it with a decoded one.
 */
#include "samples/VideoSample.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "video/VideoWriter.h"

namespace vyrn::sample {
namespace {

struct Disc {
  double x, y, radius, depth;  // depth 1 stays in place, nearer shifts left from view to view
  std::uint8_t b, g, r;
};

const Disc kDiscs[] = {
    {0.30, 0.60, 0.16, 0.6, 40, 50, 215},
    {0.62, 0.45, 0.20, 1.0, 70, 150, 40},
    {0.45, 0.30, 0.12, 1.8, 210, 90, 50},
};

// The hash gives 0 to 31, scaled down to 0 to grain: 20 with grain 10 gives 200 / 31 = 6. Grain 0
// leaves flat colours.
std::uint8_t Texture(std::uint32_t x, std::uint32_t y, std::uint32_t salt, int grain) {
  std::uint32_t h = x * 374761393u + y * 668265263u + salt * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<std::uint8_t>(((h ^ (h >> 16)) & 31) * grain / 31);
}

}  // namespace

Picture DrawView(const ClipSpec& spec, int frame, int view) {
  const std::int32_t w = spec.ViewWidth, h = spec.ViewHeight;
  Picture p(w, h);
  const int views = LayoutViewCount(spec.Layout);
  const double centre = (views - 1) / 2.0;
  const double drift = 0.004 * frame;
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* row = p.Row(y);
    for (std::int32_t x = 0; x < w; ++x) {
      // The backdrop, far away: it shifts right from view to view.
      const std::int32_t bx = x - static_cast<std::int32_t>(std::lround((view - centre) * 3));
      // With Grain at most 31 the sums fit a byte: blue reaches at most 90 + 79 + 31 = 200.
      std::uint8_t b =
          static_cast<std::uint8_t>(90 + 80 * y / std::max(h, 1) + Texture(bx, y, 1, spec.Grain));
      std::uint8_t g = static_cast<std::uint8_t>(60 + Texture(bx, y, 2, spec.Grain) * 2);
      std::uint8_t r =
          static_cast<std::uint8_t>(40 + 100 * x / std::max(w, 1) + Texture(bx, y, 3, spec.Grain));
      for (const Disc& d : kDiscs) {
        // For one view step, depth 0.6 gives 6 * -0.4 / 0.6 = -4 pixels and depth 1.8 about +2.7,
        // just short of the backdrop's 3.
        const double shift = (view - centre) * 6 * (d.depth - 1) / d.depth;
        const double cx = (d.x + drift / d.depth) * w + shift, cy = d.y * h;
        const double dx = x - cx, dy = y - cy, rr = d.radius * h;
        if (dx * dx + dy * dy <= rr * rr) {
          // Measured from the disc's centre, so the texture travels with the disc. The 1000 keeps
          // the value positive, as converting a negative double to unsigned is undefined; radii
          // must stay below 1000 pixels.
          const std::uint8_t t = Texture(static_cast<std::uint32_t>(dx + 1000),
                                         static_cast<std::uint32_t>(dy + 1000), 4, spec.Grain);
          b = static_cast<std::uint8_t>(d.b / 2 + t * 3), g = static_cast<std::uint8_t>(d.g / 2 + t * 3),
          r = static_cast<std::uint8_t>(d.r / 2 + t * 3);
        }
      }
      row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
    }
  }
  return p;
}

Picture DrawFrame(const ClipSpec& spec, int frame) {
  const VideoLayout& layout = spec.Layout;
  // Layout kinds other than TopBottom and Quilt get two cells side by side.
  QuiltGrid grid{2, 1};
  if (layout.Kind == VideoLayoutKind::TopBottom) grid = {1, 2};
  if (layout.Kind == VideoLayoutKind::Quilt) grid = layout.Grid;
  const std::int32_t fw = spec.ViewWidth * grid.Columns, fh = spec.ViewHeight * grid.Rows;
  Picture out(fw, fh);
  for (int v = 0; v < LayoutViewCount(layout); ++v) {
    const QuiltCell cell = LayoutCell(layout, fw, fh, v, "sample");
    const Picture view = DrawView(spec, frame, v);
    for (std::int32_t y = 0; y < cell.Height; ++y)
      std::memcpy(out.Row(cell.Top + y) + 3 * std::size_t(cell.Left), view.Row(y), view.RowBytes());
  }
  return out;
}

void WriteClip(const std::string& path, const ClipSpec& spec) {
  // Drawn before the writer exists because its size sets the output's; the loop reuses it as frame
  // 0.
  const Picture first = DrawFrame(spec, 0);
  VideoOutputSettings settings;
  settings.Kind = OutputKindOf(path);
  settings.Width = first.Width();
  settings.Height = first.Height();
  settings.FrameRate = {spec.FpsNum, spec.FpsDen};
  // One tick is one frame, so the frame number serves as the timestamp in WriteFrame.
  settings.TimeBase = {spec.FpsDen, spec.FpsNum};
  VideoWriter writer(path, settings);
  constexpr int kRate = 48000, kChannels = 2;
  if (spec.Sound) writer.AddPcmSound(kRate, kChannels);
  // Each frame's sound ends at a position counted from the clip's start, so rounding never adds
  // up: at 30000/1001 the ends are 1601, 3203, 4804, giving blocks of 1601, 1602 and 1601 samples.
  // The sine also runs on this absolute count, which avoids clicks between blocks.
  std::int64_t samplesDone = 0;
  for (int f = 0; f < spec.Frames; ++f) {
    if (spec.Sound) {
      // The samples up to the end of this frame.
      const std::int64_t until = std::int64_t{f + 1} * kRate * spec.FpsDen / spec.FpsNum;
      std::vector<std::int16_t> pcm(static_cast<std::size_t>(until - samplesDone) * kChannels);
      for (std::int64_t s = samplesDone; s < until; ++s)
        for (int c = 0; c < kChannels; ++c)
          pcm[static_cast<std::size_t>((s - samplesDone) * kChannels + c)] =
              static_cast<std::int16_t>(std::lround(6000 * std::sin(2 * M_PI * 440 * s / kRate)));
      writer.WritePcm(pcm.data(), static_cast<int>(until - samplesDone));
      samplesDone = until;
    }
    writer.WriteFrame(f == 0 ? first : DrawFrame(spec, f), f);
  }
  // Reached only when no earlier write has thrown.
  writer.Commit();
}

}  // namespace vyrn::sample
