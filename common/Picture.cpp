#include "common/Picture.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/Error.h"

namespace vyrn {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t WholeLargePages(std::size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

// The sanitizers watch heap blocks, so under them every picture stays one.
#if defined(__SANITIZE_ADDRESS__)
#define VYRN_PICTURES_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYRN_PICTURES_ON_HEAP 1
#endif
#endif
#ifdef VYRN_PICTURES_ON_HEAP
constexpr bool kOwnPages = false;
#else
constexpr bool kOwnPages = true;
#endif

bool HasOwnPages(std::size_t bytes) { return kOwnPages && bytes >= kLargePage; }

}  // namespace

void* AllocatePictureBytes(std::size_t bytes) {
  if (!HasOwnPages(bytes)) {
    if (void* p = std::malloc(std::max<std::size_t>(bytes, 1))) return p;
    throw std::bad_alloc();
  }
  // Whole large pages, one more than needed so that the block can start on a large-page boundary;
  // the pages before that boundary and past the block's last large page go straight back. A
  // picture's last large page is taken whole too: under 2 MiB more than it needs (far less than
  // its size), against a page fault for every 4 KiB of it, and a fault costs far more than the
  // writing of the page.
  const std::size_t span = WholeLargePages(bytes) + kLargePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t begin = (start + kLargePage - 1) / kLargePage * kLargePage;
  const std::uintptr_t end = begin + WholeLargePages(bytes);
  if (begin > start) ::munmap(raw, begin - start);
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
  return reinterpret_cast<void*>(begin);
}

void FreePictureBytes(void* p, std::size_t bytes) noexcept {
  if (!HasOwnPages(bytes)) {
    std::free(p);
    return;
  }
  ::munmap(p, WholeLargePages(bytes));
}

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
