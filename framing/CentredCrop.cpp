#include "framing/CentredCrop.h"

#include "common/Arith.h"

namespace vyrn {

// The placement of the crop frame with whole photo pixels: no display scale enters, so a centring
// margin of an odd number of pixels is an exact half and rounds to even.
FrameRect CentredCropInPhoto(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H) {
  FrameRect r;
  if (Div(w, h) >= Div(W, H)) {
    r.Height = h;
    r.Width = Low32(Round(Div(h, H) * W));
    r.Left = Low32(Round(static_cast<Ext>(w - static_cast<std::int64_t>(r.Width)) / 2));
  } else {
    r.Width = w;
    r.Height = Low32(Round(Div(w, W) * H));
    r.Top = Low32(Round(static_cast<Ext>(h - static_cast<std::int64_t>(r.Height)) / 2));
  }
  return r;
}

}  // namespace vyrn
