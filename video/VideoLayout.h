#pragma once
// How the views of a scene sit in the frames of a video.
//
//   side by side (sbs)   the frame split into a left and a right half; the left half is the
//                        leftmost view (view 1)
//   top and bottom (tb)  split into a top and a bottom half; the top half is view 1
//   quilt CxR            C columns and R rows of cells, in quilt order as for photos: view 1 at
//                        the bottom left, then left to right, bottom row to top row
//
// A video's file name may say which: the quilt tag "_qs{C}x{R}a{aspect}" (as photo quilts carry
// it), or one of the tags _sbs, _SBS, _LR (side by side) and _tb, _TB, _OU (top and bottom),
// each followed by the end of the name or by anything but a letter or a digit
// ("film_SBS.mkv", "clip_LR_1080p.mp4").
#include <cstdint>
#include <optional>
#include <string>

#include "photos/PhotoViews.h"

namespace vyrn {

enum class VideoLayoutKind { SideBySide, TopBottom, Quilt };

struct VideoLayout {
  VideoLayoutKind Kind = VideoLayoutKind::SideBySide;
  QuiltGrid Grid;  // the quilt's; unused for the other kinds
  bool operator==(const VideoLayout& o) const {
    return Kind == o.Kind &&
           (Kind != VideoLayoutKind::Quilt || (Grid.Columns == o.Grid.Columns && Grid.Rows == o.Grid.Rows));
  }
};

std::int32_t LayoutViewCount(const VideoLayout& layout);

// "sbs", "tb", or "quilt" with its grid "CxR" (2 to kMaxFileViews views). Throws vyrn::Error
// with a message naming what is wrong.
VideoLayout ParseVideoLayout(const std::string& kind, const std::string& grid = {});
// The layout the last component of `path` names, none when it names none. Throws vyrn::Error
// when the name carries tags of two different layouts.
std::optional<VideoLayout> LayoutFromFileName(const std::string& path);

// "side by side", "top and bottom", "quilt 4x2".
std::string DescribeLayout(const VideoLayout& layout);

// The cell of view `index` (from 0) in a frame of w x h pixels. Throws vyrn::Error naming `file`
// when the frame does not split evenly into the layout's cells.
QuiltCell LayoutCell(const VideoLayout& layout, std::int32_t w, std::int32_t h, std::int32_t index,
                     const std::string& file);
// That view's pixels, with the same check.
Picture LayoutView(const Picture& frame, const VideoLayout& layout, std::int32_t index,
                   const std::string& file);

}  // namespace vyrn
