#include "output/BmpWriter.h"

#include <algorithm>
#include <array>
#include <vector>

#include "output/AtomicFile.h"

namespace vyrn {
namespace {

constexpr std::size_t kHeaderBytes = 54;

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// The picture type caps a picture at 1 GiB of pixels, so every size here fits 32 bits.
std::array<std::uint8_t, kHeaderBytes> Header(const Picture& picture) {
  const std::uint32_t imageSize = static_cast<std::uint32_t>(BmpRowSize(picture.Width()) * picture.Height());
  std::array<std::uint8_t, kHeaderBytes> h{};  // every field not set below is 0
  h[0] = 'B';
  h[1] = 'M';
  Put32(&h[2], static_cast<std::uint32_t>(kHeaderBytes) + imageSize);
  Put32(&h[10], kHeaderBytes);
  Put32(&h[14], 40);
  Put32(&h[18], static_cast<std::uint32_t>(picture.Width()));
  Put32(&h[22], static_cast<std::uint32_t>(picture.Height()));
  Put16(&h[26], 1);
  Put16(&h[28], 24);
  Put32(&h[34], imageSize);
  return h;
}

// Calls sink(data, size) for the header and then each stored row, bottom row first.
template <typename Sink>
void Emit(const Picture& picture, Sink&& sink) {
  if (picture.Empty()) return;
  const auto header = Header(picture);
  sink(header.data(), header.size());
  const std::size_t stored = static_cast<std::size_t>(BmpRowSize(picture.Width()));
  // Rows that need no padding go out as they are; the others through a padded copy.
  if (stored == static_cast<std::size_t>(picture.RowBytes())) {
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) sink(picture.Row(y), stored);
    return;
  }
  std::vector<std::uint8_t> row(stored, 0);
  for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
    std::copy(picture.Row(y), picture.Row(y) + picture.RowBytes(), row.begin());
    sink(row.data(), row.size());
  }
}

}  // namespace

std::int64_t BmpRowSize(std::int32_t width) { return (std::int64_t{3} * width + 3) / 4 * 4; }

std::string EncodeBmp(const Picture& picture) {
  std::string bytes;
  if (!picture.Empty())
    bytes.reserve(kHeaderBytes + static_cast<std::size_t>(BmpRowSize(picture.Width()) * picture.Height()));
  Emit(picture,
       [&](const std::uint8_t* p, std::size_t n) { bytes.append(reinterpret_cast<const char*>(p), n); });
  return bytes;
}

void WriteBmp(const Picture& picture, AtomicFile& file) {
  Emit(picture, [&](const std::uint8_t* p, std::size_t n) { file.Write(p, n); });
}

void SaveBmpFile(const Picture& picture, const std::string& path) {
  AtomicFile file(path);
  WriteBmp(picture, file);
  file.Commit();
}

}  // namespace vyrn
