#pragma once
// The one picture type of the system: 24 bits per pixel, rows numbered from the top, three bytes
// per pixel in the order blue, green, red, rows packed without padding (row r starts at byte
// r * 3 * Width()). Sub-pixel J = 3x + s of a row (s = 0 red, 1 green, 2 blue) is byte J + 2 - 2s.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vyrn {

// Largest picture the system agrees to hold. A merge keeps the output, the strips and the sheet
// (about three outputs) at once, so one picture may take at most 1 GiB of pixels.
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{1} << 30;
inline constexpr std::int32_t kMaxPictureSide = 1 << 18;

// Throws vyrn::Error with a clear message naming `what` when w x h is negative or too large to
// hold. Call it before allocating anything whose size comes from outside.
void CheckPictureSize(std::int64_t w, std::int64_t h, const std::string& what);

class Picture {
 public:
  Picture() = default;
  // A w x h picture, every byte 0 (black). Checks the size first.
  Picture(std::int32_t w, std::int32_t h);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * 3; }

  std::uint8_t* Row(std::int32_t y) { return bytes_.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const std::uint8_t* Row(std::int32_t y) const {
    return bytes_.data() + static_cast<std::size_t>(y) * RowBytes();
  }
  std::uint8_t* Data() { return bytes_.data(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  std::size_t ByteCount() const { return bytes_.size(); }

  // Changes the size, keeping the pixels that lie in both the old and the new top-left area;
  // new pixels are black.
  void Resize(std::int32_t w, std::int32_t h);
  // Changes the size without keeping anything; every byte is 0.
  void Reset(std::int32_t w, std::int32_t h);
  void Fill(std::uint8_t b, std::uint8_t g, std::uint8_t r);
  void Release() { *this = Picture(); }

  bool operator==(const Picture& o) const {
    return width_ == o.width_ && height_ == o.height_ && bytes_ == o.bytes_;
  }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vyrn
