/*
 * Decides how a video frame is divided into views and finds each view's place in it. The layout
 * comes from an explicit kind and grid or from tags in the file name. For cutting, each layout is
 * turned into a quilt grid and a cell number by AsQuilt, so the quilt functions do the geometry
 * for all three kinds. Nothing is kept between calls, and bad input is reported by throwing Error.
 */
#include "video/VideoLayout.h"

#include <array>
#include <cctype>
#include <utility>

#include "common/Error.h"

namespace vyrn {
namespace {

// Keeps tags in folder names from counting: "x_LR/b.mp4" is judged as "b.mp4".
std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `tag` occurs in `name` followed by its end or by a character that is not a letter or a
// digit, so that "_LR" matches "a_LR.mp4" and "a_LR_2.mp4" but not "a_LRX.mp4".
bool HasTag(const std::string& name, const std::string& tag) {
  // A rejected match does not end the search: in "a_LRX_LR.mp4" the first "_LR" is followed by X,
  // the second by a dot.
  for (std::size_t at = name.find(tag); at != std::string::npos; at = name.find(tag, at + 1)) {
    const std::size_t after = at + tag.size();
    // The cast matters for bytes above 127, which may be negative as char and are then undefined
    // input to isalnum.
    if (after == name.size() || !std::isalnum(static_cast<unsigned char>(name[after]))) return true;
  }
  return false;
}

bool HasAnyTag(const std::string& name, const std::array<const char*, 3>& tags) {
  for (const char* tag : tags)
    if (HasTag(name, tag)) return true;
  return false;
}

}  // namespace

std::int32_t LayoutViewCount(const VideoLayout& layout) {
  return layout.Kind == VideoLayoutKind::Quilt ? layout.Grid.Columns * layout.Grid.Rows : 2;
}

VideoLayout ParseVideoLayout(const std::string& kind, const std::string& grid) {
  VideoLayout layout;
  // Relies on a default-made VideoLayout being side by side. The grid is ignored for this kind and
  // for tb.
  if (kind == "sbs") return layout;
  if (kind == "tb") {
    layout.Kind = VideoLayoutKind::TopBottom;
    return layout;
  }
  if (kind != "quilt") throw Error("Unknown layout \"" + kind + "\" (use sbs, tb or quilt CxR)");
  // The quilt tag's reader checks the grid's numbers and bounds; the aspect it wants is not used.
  const std::optional<QuiltGrid> read = QuiltTag("_qs" + grid + "a1");
  // The character test stops extra text from passing as part of the assembled tag: "4x2a3" is
  // refused for its letter a, whatever the reader made of it.
  if (grid.empty() || !read || grid.find_first_not_of("0123456789x") != std::string::npos)
    throw Error("The quilt layout needs its grid as CxR, such as 4x2 (it was \"" + grid + "\")");
  layout.Kind = VideoLayoutKind::Quilt;
  layout.Grid = *read;
  return layout;
}

std::optional<VideoLayout> LayoutFromFileName(const std::string& path) {
  const std::string name = LastComponent(path);
  std::optional<VideoLayout> found;
  if (const std::optional<QuiltGrid> grid = QuiltTag(name))
    found = VideoLayout{VideoLayoutKind::Quilt, *grid};
  const bool sbs = HasAnyTag(name, {"_sbs", "_SBS", "_LR"});
  const bool tb = HasAnyTag(name, {"_tb", "_TB", "_OU"});
  // Counts kinds, not tags: "a_sbs_LR.mp4" is plainly side by side, while "a_LR_OU.mp4" throws.
  // Past this point at most one kind is left, so the assignments below cannot overwrite each
  // other. With no tag the result is empty and the choice stays with the caller.
  if (int(found.has_value()) + int(sbs) + int(tb) > 1)
    throw Error("The file name \"" + name + "\" names more than one layout; choose one with --layout");
  if (sbs) found = VideoLayout{VideoLayoutKind::SideBySide, {}};
  if (tb) found = VideoLayout{VideoLayoutKind::TopBottom, {}};
  return found;
}

std::string DescribeLayout(const VideoLayout& layout) {
  switch (layout.Kind) {
    case VideoLayoutKind::SideBySide:
      return "side by side";
    case VideoLayoutKind::TopBottom:
      return "top and bottom";
    case VideoLayoutKind::Quilt:
      break;
  }
  return "quilt " + std::to_string(layout.Grid.Columns) + "x" + std::to_string(layout.Grid.Rows);
}

namespace {

// Side by side is a quilt of one row, top and bottom one of one column counted from the top.
std::pair<QuiltGrid, std::int32_t> AsQuilt(const VideoLayout& layout, std::int32_t w, std::int32_t h,
                                           std::int32_t index, const std::string& file) {
  QuiltGrid grid = layout.Grid;
  if (layout.Kind == VideoLayoutKind::SideBySide) grid = {2, 1};
  // The swap makes view 0 cell 1 and view 1 cell 0, so index must be 0 or 1 here.
  if (layout.Kind == VideoLayoutKind::TopBottom) grid = {1, 2}, index = 1 - index;
  // Columns and rows are divisors, so neither may be zero. A 3840 x 2160 frame splits 4x2 into
  // views of 960 x 1080; a width of 1921 side by side leaves a remainder of 1 and throws.
  if (w % grid.Columns != 0 || h % grid.Rows != 0)
    throw Error("The frames of \"" + file + "\" (" + std::to_string(w) + " x " + std::to_string(h) +
                " pixels) do not split into the " + std::to_string(LayoutViewCount(layout)) +
                " views of equal size of the layout " + DescribeLayout(layout));
  return {grid, index};
}

}  // namespace

// Needs only the frame's size, not its pixels, so FrameMerger can call it once per view at set-up
// and reuse the result for every frame.
QuiltCell LayoutCell(const VideoLayout& layout, std::int32_t w, std::int32_t h, std::int32_t index,
                     const std::string& file) {
  const auto [grid, cell] = AsQuilt(layout, w, h, index, file);
  return QuiltCellOf(w, h, grid, cell, file);
}

// Goes through the same AsQuilt step as LayoutCell, so a view number means the same cell in both;
// a change to the numbering belongs there.
Picture LayoutView(const Picture& frame, const VideoLayout& layout, std::int32_t index,
                   const std::string& file) {
  const auto [grid, cell] = AsQuilt(layout, frame.Width(), frame.Height(), index, file);
  return QuiltView(frame, grid, cell, file);
}

}  // namespace vyrn
