#include "common/Picture.h"

#include <algorithm>
#include <cstring>

#include "common/Error.h"

namespace vyrn {

void CheckPictureSize(std::int64_t w, std::int64_t h, const std::string& what) {
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  if (w < 0 || h < 0) throw Error(what + " size " + size + " is negative");
  if (w > kMaxPictureSide || h > kMaxPictureSide || w * h * 3 > kMaxPictureBytes)
    throw Error(what + " size " + size + " pixels is too large (at most " +
                std::to_string(kMaxPictureBytes >> 20) + " MB of pixels)");
}

Picture::Picture(std::int32_t w, std::int32_t h) { Reset(w, h); }

Picture Picture::Unfilled(std::int32_t w, std::int32_t h) {
  Picture picture;
  picture.ResetUnfilled(w, h);
  return picture;
}

void Picture::Reset(std::int32_t w, std::int32_t h) {
  CheckPictureSize(w, h, "Picture");
  decltype(bytes_) fresh(static_cast<std::size_t>(w) * h * 3, std::uint8_t{0});
  bytes_.swap(fresh);
  width_ = w;
  height_ = h;
}

void Picture::ResetUnfilled(std::int32_t w, std::int32_t h) {
  CheckPictureSize(w, h, "Picture");
  const std::size_t size = static_cast<std::size_t>(w) * h * 3;
  if (size != bytes_.size()) {
    decltype(bytes_) fresh(size);  // the allocator leaves the bytes unset
    bytes_.swap(fresh);
  }
  width_ = w;
  height_ = h;
}

void Picture::Resize(std::int32_t w, std::int32_t h) {
  if (w == width_ && h == height_) return;
  Picture next(w, h);
  const std::int32_t keepW = std::min(w, width_), keepH = std::min(h, height_);
  // A side of 0 has no rows to copy from (and memcpy must never see the null row of an empty one).
  if (keepW > 0)
    for (std::int32_t y = 0; y < keepH; ++y)
      std::memcpy(next.Row(y), Row(y), static_cast<std::size_t>(keepW) * 3);
  *this = std::move(next);
}

void Picture::Fill(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  for (std::size_t i = 0; i + 2 < bytes_.size(); i += 3) {
    bytes_[i] = b;
    bytes_[i + 1] = g;
    bytes_[i + 2] = r;
  }
}

}  // namespace vyrn
