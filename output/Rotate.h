#pragma once
// Rotation of a picture by 90 degrees counter-clockwise: a W x H picture becomes H x W, the
// source's top-right pixel becomes the top-left pixel, and the source's top row becomes the left
// column read from the bottom up.
#include "common/Picture.h"

namespace vyrn {

// Destination pixel (x = r, y = c) := source pixel (x = W - 1 - c, y = r).
Picture RotateCounterClockwise(const Picture& source);

}  // namespace vyrn
