#pragma once
// Views inside one photo file, and the names that address them.
//
// A file may hold several views of a scene: a multi-picture JPEG file (MPO, as stereo cameras
// write) one per view image of its index, a quilt one per cell of its grid. Each view is named by
// the file's path with a suffix:
//
//   "<path>, view K of N"      view K (from 1) of the N view images of a multi-picture file
//   "<path>, view K of CxR"    view K (from 1) of a quilt of C columns and R rows
//
// K is zero-padded to the digits of the view count ("view 03 of 12"), so that a list sorted
// alphabetically keeps a file's views together and in order. LoadPhotoFile, VisitPhotoFileRows and
// LoadViewPictureFile (PictureLoading.h) read such a name as the view when no file of that exact
// name exists; PhotoViewNames there makes the names for a file.
//
// Quilt order: view 1 is the bottom-left cell, then left to right, bottom row to top row. All
// cells have the same size, so the quilt's width must be a multiple of C and its height of R.
#include <cstdint>
#include <optional>
#include <string>

#include "common/Picture.h"

namespace vyrn {

struct QuiltGrid {
  std::int32_t Columns = 0, Rows = 0;
};

// Most views a quilt or a multi-picture file may hold.
inline constexpr std::int32_t kMaxFileViews = 1024;

// The grid named by the usual quilt tag "_qs{C}x{R}a{aspect}" in the last component of the path
// ("scene_qs8x6a0.75.png": 8 x 6); none when there is no such tag or it names fewer than 2 or more
// than kMaxFileViews views.
std::optional<QuiltGrid> QuiltTag(const std::string& path);

struct PhotoViewName {
  std::string File;                // the file holding the view
  std::int32_t Index = 0;          // from 0
  std::int32_t Count = 0;          // views in the file
  std::optional<QuiltGrid> Quilt;  // set for a quilt's view
};

// The name of view `index` (from 0) of a multi-picture file holding `count` views, or of a quilt.
std::string MultiPictureViewName(const std::string& file, std::int32_t index, std::int32_t count);
std::string QuiltViewName(const std::string& file, std::int32_t index, QuiltGrid grid);
// What a name of either form addresses; none when it has neither suffix.
std::optional<PhotoViewName> ParsePhotoViewName(const std::string& name);

// Cell `index` (from 0, in quilt order) of `quilt`, the picture of the file `file`. Fails when the
// picture's size is not a multiple of the grid's.
Picture QuiltView(const Picture& quilt, QuiltGrid grid, std::int32_t index, const std::string& file);
// The rectangle of that cell in a quilt of w x h pixels, with the same check.
struct QuiltCell {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};
QuiltCell QuiltCellOf(std::int32_t w, std::int32_t h, QuiltGrid grid, std::int32_t index,
                      const std::string& file);

}  // namespace vyrn
