#include "video/FrameMerger.h"

#include <cstring>

#include "interlace/EngineDetail.h"

namespace vyrn {

FrameMerger::FrameMerger(std::int32_t frameWidth, std::int32_t frameHeight, const VideoLayout& layout,
                         const InterlaceParams& params, const std::string& file, const InterlaceOptions& options)
    : params_(params), mapper_(params, LayoutViewCount(layout), options), frameWidth_(frameWidth),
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
    strips_.push_back(Picture::Unfilled(stripWidth, params.H));  // every byte written per frame
  }
}

void FrameMerger::Merge(const std::uint8_t* frame, std::size_t stride, Picture& out) {
  const std::int32_t n = static_cast<std::int32_t>(strips_.size());
  const std::int32_t stripWidth = mapper_.StripWidth();
  // Rows of all strips, shared out between the engine's threads.
  detail::ForEachRow(n * params_.H, detail::ResolveThreads(0), [&](std::int32_t job) {
    const std::int32_t v = job / params_.H, y = job % params_.H;
    std::uint8_t* dst = strips_[v].Row(y);
    const std::int32_t row = rows_[v][y];
    if (row < 0) {
      std::memset(dst, 0, strips_[v].RowBytes());
      return;
    }
    const std::uint8_t* src = frame + static_cast<std::size_t>(row) * stride;
    const std::int64_t* columns = columns_[v].data();
    for (std::int32_t x = 0; x < stripWidth; ++x, dst += 3) {
      if (columns[x] < 0) {
        dst[0] = dst[1] = dst[2] = 0;
      } else {
        std::memcpy(dst, src + columns[x], 3);
      }
    }
  });
  mapper_.Map(strips_, out);
}

}  // namespace vyrn
