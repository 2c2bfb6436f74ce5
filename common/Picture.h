#pragma once
// The one picture type of the system: 24 bits per pixel, rows numbered from the top, three bytes
// per pixel in the order blue, green, red, rows packed without padding (row r starts at byte
// r * 3 * Width()). Sub-pixel J = 3x + s of a row (s = 0 red, 1 green, 2 blue) is byte J + 2 - 2s.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vyrn {

// Largest picture the system agrees to hold. A merge keeps the output, the strips and the sheet
// (about three outputs) at once, so one picture may take at most 1 GiB of pixels.
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{1} << 30;
inline constexpr std::int32_t kMaxPictureSide = 1 << 18;

// Throws vyrn::Error with a clear message naming `what` when w x h is negative or too large to
// hold. Call it before allocating anything whose size comes from outside.
void CheckPictureSize(std::int64_t w, std::int64_t h, const std::string& what);

// The memory of a picture's bytes. A large picture gets pages of its own, with the system asked
// to back it with large pages, its last one taken whole: a fresh output or strip then costs a few
// page faults instead of one per 4 KiB. Failure throws std::bad_alloc.
void* AllocatePictureBytes(std::size_t bytes);
void FreePictureBytes(void* p, std::size_t bytes) noexcept;

// Allocates picture memory and leaves a byte made without a value unset, so that a buffer about
// to be written in full is not cleared first. Picture clears wherever it promises black.
template <typename T>
struct UnsetByteAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnsetByteAllocator<U>;
  };
  UnsetByteAllocator() = default;
  template <typename U>
  UnsetByteAllocator(const UnsetByteAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocatePictureBytes(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreePictureBytes(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const UnsetByteAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class Picture {
 public:
  Picture() = default;
  // A w x h picture, every byte 0 (black). Checks the size first.
  Picture(std::int32_t w, std::int32_t h);
  // A w x h picture whose bytes hold anything: only for a caller that writes every byte before
  // anyone reads one (say why beside the call). Checks the size first.
  static Picture Unfilled(std::int32_t w, std::int32_t h);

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
  // Changes the size without keeping anything or clearing: the bytes hold anything, as with
  // Unfilled. Memory of the same size is kept.
  void ResetUnfilled(std::int32_t w, std::int32_t h);
  void Fill(std::uint8_t b, std::uint8_t g, std::uint8_t r);
  void Release() { *this = Picture(); }

  bool operator==(const Picture& o) const {
    return width_ == o.width_ && height_ == o.height_ && bytes_ == o.bytes_;
  }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t, UnsetByteAllocator<std::uint8_t>> bytes_;
};

}  // namespace vyrn
