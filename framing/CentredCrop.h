#pragma once
// The crop that the batch tool takes when none is given: the crop frame placed as on import, in
// photo pixels instead of photo-view pixels.
// An output or photo side of 0 throws the division messages, as the frame placement does.
#include <cstdint>

#include "framing/Framing.h"

namespace vyrn {

// The largest rectangle with the output's proportions W : H, centred on the w x h photo.
// If w / h >= W / H it takes the full height h, width Round(h / H * W) and left
// Round((w - width) / 2); otherwise the full width w, height Round(w / W * H) and top
// Round((h - height) / 2). Example: 1600 x 1200 for 1280 x 800 gives 1600 x 1000 at 0, 100.
FrameRect CentredCropInPhoto(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H);

}  // namespace vyrn
