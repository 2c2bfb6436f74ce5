#pragma once
// The calibration pattern: two views (black and full intensity) in the same slanted sub-pixel
// geometry as the interlacing engine, with the brand text stamped on top.
#include <cstdint>

#include "common/Picture.h"

namespace vyrn {

// W x H pattern for matching value P (500..32766) and AngleValue A. Fails with the division
// messages when ViewStep = Round(P / 1000 / 2 * A) is 0.
Picture BuildTestPattern(std::int32_t W, std::int32_t H, std::int16_t P, std::int64_t A, bool flip,
                         bool hardEdge);

}  // namespace vyrn
