#pragma once
// The aligned views themselves: each photo warped by its ViewMap (Align.h) onto the common frame,
// every pixel a bicubic interpolation of the photo at full size (Catmull-Rom weights, fixed
// point, the photo's edge pixels repeated beyond it).
//
// A view is made row by row from the photo's rows as they are decoded: only the frame's rows and
// columns that the receiving sink asks for are warped, and only the photo rows they reach are
// held, a band as high as the view's turn makes it across the asked columns. Every way of making
// a view (handed to a sink, whole from a file, whole from a picture in memory) computes each
// pixel by the same arithmetic, so a merge from the rows gives the bytes of a merge of the
// written views.
#include <cstdint>
#include <string>

#include "align/Align.h"
#include "common/Picture.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"

namespace vyrn {

// The aligned view of `photo` (read as VisitPhotoFileRows reads it), frameWidth x frameHeight,
// handed to `sink` row by row as a decoder would hand it. A photo that is not the size the
// alignment saw fails with a message naming both sizes.
void VisitAlignedRows(const std::string& photo, const ViewMap& map, std::int32_t frameWidth,
                      std::int32_t frameHeight, PictureRowSink& sink, FileBytes& fileBytes);
// The same from a picture in memory.
void VisitAlignedRows(const Picture& photo, const ViewMap& map, std::int32_t frameWidth,
                      std::int32_t frameHeight, PictureRowSink& sink);

// View `index` of the alignment, whole.
Picture AlignedView(const std::string& photo, const Alignment& alignment, std::size_t index);
Picture AlignedView(const Picture& photo, const Alignment& alignment, std::size_t index);

// Hands `picture` to `sink` as a decoder does: its size, then the rows of the band it asks for,
// asking before each which one it wants next.
void FeedRows(const Picture& picture, PictureRowSink& sink);

}  // namespace vyrn
