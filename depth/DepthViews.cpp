#include "depth/DepthViews.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

#include "common/Error.h"

namespace vyrn {
namespace {

std::string Number(Ext value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Runs body(first, end) over consecutive runs of rows on up to `threads` threads, the caller's
// among them. The body must not throw.
template <typename Body>
void ForRowRuns(std::int32_t rows, int threads, const Body& body) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Fewer than 16 rows a thread are not worth a thread.
  threads = std::clamp(rows / 16, 1, threads);
  std::vector<std::thread> helpers;
  const auto run = [&](int part) {
    body(static_cast<std::int32_t>(std::int64_t{part} * rows / threads),
         static_cast<std::int32_t>(std::int64_t{part + 1} * rows / threads));
  };
  for (int part = 1; part < threads; ++part) {
    try {
      helpers.emplace_back(run, part);
    } catch (const std::system_error&) {
      run(part);  // no thread to be had: the caller does that part too
    }
  }
  run(0);
  for (std::thread& t : helpers) t.join();
}

// For a hole between `left` and `right`, landed pixels of one depth: the landed pixel nearest to
// the hole with a smaller depth, searching both ways (the left one at equal distances); `left`
// when there is none, the row then being no farther anywhere.
std::int32_t NearestFarther(const std::int32_t* z, std::int32_t W, std::int32_t left, std::int32_t right) {
  const std::int32_t depth = z[left];
  for (std::int32_t l = left - 1, r = right + 1; l >= 0 || r < W; --l, ++r) {
    if (l >= 0 && z[l] >= 0 && z[l] < depth) return l;
    if (r < W && z[r] >= 0 && z[r] < depth) return r;
  }
  return left;
}

// One row of one view. `z` and `from` are scratch of the row's width.
void ViewRow(const std::uint8_t* photo, const std::uint16_t* depth, const std::int32_t* shift, std::int32_t W,
             std::uint8_t* out, std::int32_t* z, std::int32_t* from) {
  std::fill(z, z + W, -1);
  for (std::int32_t x = 0; x < W; ++x) {
    const std::int32_t d = depth[x];
    const std::int64_t to = std::int64_t{x} + shift[d];
    if (to < 0 || to >= W || d <= z[to]) continue;
    z[to] = d;
    from[to] = x;
  }
  bool landed = false;
  for (std::int32_t x = 0; x < W; ++x) {
    if (z[x] < 0) continue;
    std::memcpy(out + 3 * x, photo + 3 * from[x], 3);
    landed = true;
  }
  if (!landed) {
    // Every pixel of the row jumped past the picture (a depth map that throws neighbours far to
    // both sides): no background to fill from, so the row stays as the photo has it.
    std::memcpy(out, photo, static_cast<std::size_t>(W) * 3);
    return;
  }
  for (std::int32_t x = 0; x < W;) {
    if (z[x] >= 0) {
      ++x;
      continue;
    }
    const std::int32_t begin = x;
    while (x < W && z[x] < 0) ++x;
    const std::int32_t end = x, length = end - begin;
    const bool hasLeft = begin > 0, hasRight = end < W;
    if (hasLeft && hasRight && z[begin - 1] == z[end]) {
      // Equally near on both sides: a gap between two near things (or within one surface), and
      // what it uncovers lies behind both. It takes the nearest pixel farther than they are.
      const std::int32_t farther = NearestFarther(z, W, begin - 1, end);
      for (std::int32_t h = begin; h < end; ++h) std::memcpy(out + 3 * h, out + 3 * farther, 3);
      continue;
    }
    const bool fromRight = !hasLeft || (hasRight && z[end] < z[begin - 1]);
    const std::int32_t side = fromRight ? end : begin - 1;
    for (std::int32_t h = begin; h < end; ++h) {
      const std::int64_t c = fromRight ? std::int64_t{h} + length : std::int64_t{h} - length;
      const bool texture = c >= 0 && c < W && z[c] >= 0 && z[c] <= z[side];
      std::memcpy(out + 3 * h, out + 3 * (texture ? c : side), 3);
    }
  }
}

}  // namespace

Ext DefaultDepthStrength(std::int32_t width) { return Ext(width) / 200; }

std::vector<std::int32_t> DepthShiftTable(std::int32_t k, std::int32_t N, Ext strength, Ext focus,
                                          std::uint32_t max) {
  const Ext a = Ext(N - 1) / 2;
  const Ext b = k - a;
  const Ext c = -b;
  const Ext e = c * strength;
  std::vector<std::int32_t> table(std::size_t{max} + 1);
  for (std::uint32_t d = 0; d <= max; ++d) {
    const Ext q = Ext(d) / max;
    const Ext r = q - focus;
    table[d] = static_cast<std::int32_t>(Round(e * r));
  }
  return table;
}

DepthViews::DepthViews(const Picture& photo, const DepthMap& depth, const DepthViewSettings& settings,
                       const std::string& photoName, const std::string& depthName)
    : photo_(photo), depth_(depth), count_(settings.Count) {
  if (count_ < 1 || count_ > kMaxDepthViews)
    throw Error("View count " + std::to_string(count_) + " is outside 1 to " +
                std::to_string(kMaxDepthViews));
  if (!(settings.Focus >= 0 && settings.Focus <= 1))
    throw Error("Focus " + Number(settings.Focus) + " is outside 0 to 1");
  strength_ = settings.Strength ? *settings.Strength : DefaultDepthStrength(photo.Width());
  if (!(strength_ >= 0)) throw Error("Strength " + Number(strength_) + " is negative");
  if (depth.Width != photo.Width() || depth.Height != photo.Height())
    throw Error(DepthSizeMessage(depthName, depth.Width, depth.Height,
                                 ExpectedDepthSize{photo.Width(), photo.Height(), photoName}));
  if (depth.Max == 0 || depth.Max > 65535) throw Error("Depth map \"" + depthName + "\" has no depth range");

  const std::string tooStrong = "Strength " + Number(strength_) + " moves pixels by the photo's width (" +
                                std::to_string(photo.Width()) + ") or more, past the picture";
  // For two views or more the largest shift is at least a quarter of the strength (k = 0, N = 2,
  // focus 0.5); a strength above four times the largest width is refused before any Round could
  // leave the integers.
  if (count_ > 1 && strength_ > Ext(4) * kMaxPictureSide) throw Error(tooStrong);
  shifts_.reserve(static_cast<std::size_t>(count_));
  for (std::int32_t k = 0; k < count_; ++k) {
    shifts_.push_back(DepthShiftTable(k, count_, strength_, settings.Focus, depth.Max));
    for (const std::int32_t s : shifts_.back()) largestShift_ = std::max(largestShift_, s < 0 ? -s : s);
  }
  if (largestShift_ > 0 && largestShift_ >= photo.Width()) throw Error(tooStrong);
}

Picture DepthViews::View(std::int32_t k, int threads) const {
  Picture view;
  View(k, view, threads);
  return view;
}

void DepthViews::View(std::int32_t k, Picture& view, int threads) const {
  const std::int32_t W = photo_.Width(), H = photo_.Height();
  const std::int32_t* shift = shifts_.at(static_cast<std::size_t>(k)).data();
  if (view.Width() != W || view.Height() != H) view.Reset(W, H);
  if (view.Empty()) return;
  ForRowRuns(H, threads, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::int32_t> z(static_cast<std::size_t>(W)), from(static_cast<std::size_t>(W));
    for (std::int32_t y = first; y < end; ++y)
      ViewRow(photo_.Row(y), depth_.Row(y), shift, W, view.Row(y), z.data(), from.data());
  });
}

}  // namespace vyrn
