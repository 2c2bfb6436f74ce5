/*
 * Turns a picture a quarter turn by filling each destination row from one source column.
 */
#include "output/Rotate.h"

namespace vyrn {

Picture RotateCounterClockwise(const Picture& source) {
  const std::int32_t w = source.Width(), h = source.Height();
  Picture rotated(h, w);
  for (std::int32_t c = 0; c < w; ++c) {
    std::uint8_t* out = rotated.Row(c);
    // Three bytes per pixel: with w = 4, row c = 0 reads from byte 9.
    const std::size_t from = static_cast<std::size_t>(w - 1 - c) * 3;
    for (std::int32_t r = 0; r < h; ++r) {
      const std::uint8_t* in = source.Row(r) + from;
      out[3 * r] = in[0];
      out[3 * r + 1] = in[1];
      out[3 * r + 2] = in[2];
    }
  }
  return rotated;
}

}  // namespace vyrn
