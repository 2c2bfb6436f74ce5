#include "video/FrameMerger.h"

#include <cstring>

#include "interlace/EngineDetail.h"

namespace vyrn {

FrameMerger::FrameMerger(std::int32_t frameWidth, std::int32_t frameHeight, const VideoLayout& layout,
                         const InterlaceParams& params, const std::string& file,
                         const InterlaceOptions& options)
    : params_(params),
      mapper_(params, LayoutViewCount(layout), options),
      frameWidth_(frameWidth),
      frameHeight_(frameHeight) {
  const std::int32_t n = LayoutViewCount(layout);
  const std::int32_t stripWidth = mapper_.StripWidth();
  CheckInterlaceParams(params, n);
  // The strips' sampling, as stage 1 takes it from a photo: strip pixel (x, y) is crop pixel
  // (xs[x], ys[y]), which is view pixel (xs[x] + CropLeft, ys[y] + CropTop) where that lies inside
  // the view and black elsewhere.
  const std::vector<std::int32_t> xs = detail::NearestIndices(params.CropWidth, stripWidth);
  const std::vector<std::int32_t> ys = detail::NearestIndices(params.CropHeight, params.H);
  const bool sampled = params.CropWidth > 0 && params.CropHeight > 0;
  columns_.resize(static_cast<std::size_t>(n));
  inside_.assign(static_cast<std::size_t>(n), {0, 0});
  wide_.assign(static_cast<std::size_t>(n), 0);
  rows_.resize(static_cast<std::size_t>(n));
  for (std::int32_t v = 0; v < n; ++v) {
    const QuiltCell cell = LayoutCell(layout, frameWidth, frameHeight, v, file);
    auto& columns = columns_[v];
    auto& rows = rows_[v];
    columns.assign(static_cast<std::size_t>(stripWidth), -1);
    rows.assign(static_cast<std::size_t>(params.H), -1);
    if (!sampled) continue;
    for (std::int32_t x = 0; x < stripWidth; ++x) {
      const std::int64_t px = std::int64_t{xs[x]} + params.CropLeft;
      if (px >= 0 && px < cell.Width) columns[x] = (px + cell.Left) * 3;
    }
    for (std::int32_t y = 0; y < params.H; ++y) {
      const std::int64_t py = std::int64_t{ys[y]} + params.CropTop;
      if (py >= 0 && py < cell.Height) rows[y] = static_cast<std::int32_t>(py + cell.Top);
    }
    auto& run = inside_[v];
    while (run.first < stripWidth && columns[run.first] < 0) ++run.first;
    run.second = run.first;
    while (run.second < stripWidth && columns[run.second] >= 0) ++run.second;
    // A pixel before the frame row's last has a fourth byte after it, in the same row.
    std::int32_t& wide = wide_[v];
    wide = run.first;
    while (wide + 1 < run.second && columns[wide] < 3 * (std::int64_t{frameWidth} - 1)) ++wide;
    strips_.push_back(Picture::Unfilled(stripWidth, params.H));  // every byte written per frame
  }
}

void FrameMerger::Merge(const std::uint8_t* frame, std::size_t stride, Picture& out) {
  const std::int32_t n = static_cast<std::int32_t>(strips_.size());
  const std::int32_t H = params_.H;
  // Bands of rows of every strip, shared out between the engine's threads; within a band a strip
  // row that samples the same frame row as the one above is a copy of it.
  constexpr std::int32_t kBand = 16;
  const std::int32_t bands = (H + kBand - 1) / kBand;
  detail::ForEachRow(n * bands, detail::ResolveThreads(0), [&](std::int32_t job) {
    const std::int32_t v = job / bands, from = job % bands * kBand, to = std::min(H, from + kBand);
    Picture& strip = strips_[v];
    const std::size_t rowBytes = strip.RowBytes();
    const auto [x0, x1] = inside_[v];
    const std::int64_t* columns = columns_[v].data();
    for (std::int32_t y = from; y < to; ++y) {
      std::uint8_t* dst = strip.Row(y);
      const std::int32_t row = rows_[v][y];
      if (row < 0 || x0 == x1) {
        std::memset(dst, 0, rowBytes);
        continue;
      }
      if (y > from && row == rows_[v][y - 1]) {
        std::memcpy(dst, strip.Row(y - 1), rowBytes);
        continue;
      }
      const std::uint8_t* src = frame + static_cast<std::size_t>(row) * stride;
      std::memset(dst, 0, 3 * static_cast<std::size_t>(x0));
      std::memset(dst + 3 * static_cast<std::size_t>(x1), 0, rowBytes - 3 * static_cast<std::size_t>(x1));
      // Four bytes at a time, each store's spare byte overwritten by the next pixel; the run's
      // last pixel and those read from the frame row's last pixel exactly, so that neither row
      // is touched past its end.
      const std::int32_t wide = wide_[v];
      std::int32_t x = x0;
      for (; x < wide; ++x) std::memcpy(dst + 3 * x, src + columns[x], 4);
      for (; x < x1; ++x) std::memcpy(dst + 3 * x, src + columns[x], 3);
    }
  });
  mapper_.Map(strips_, out);
}

}  // namespace vyrn
