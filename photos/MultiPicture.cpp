// The multi-picture index of a JPEG stream (CIPA DC-007, "MPO" files as stereo cameras write).
//
// The index sits in an APP2 segment of the first image that begins with "MPF\0", followed by a
// TIFF-style structure: a byte-order mark ("II" or "MM"), 42, the offset of the index IFD. Offsets
// count from the byte-order mark. The IFD's tag 0xB001 gives the number of images, tag 0xB002 an
// array of 16-byte entries, one per image: attributes (bits 0-23 the image type, bits 24-26 the
// data format, 0 for JPEG), the image's size in bytes, its offset (0 for the first image, which
// begins the file), two dependent-image numbers.
#include <cstring>

#include "photos/Decoders.h"

namespace vyrn {

namespace {

// Image types that are views of a multi-view scene: disparity (stereo) and multi-angle images.
constexpr std::uint32_t kDisparity = 0x020002, kMultiAngle = 0x020003;
constexpr std::uint32_t kMaxImages = 1024;

struct Reader {
  const std::uint8_t* base = nullptr;  // the byte-order mark
  std::size_t size = 0;                // bytes from the mark to the end of the segment
  bool little = false;

  bool Has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
  std::uint32_t U16(std::size_t at) const {
    const std::uint8_t* p = base + at;
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint8_t* p = base + at;
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24)
                  : (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
};

constexpr std::size_t kNone = ~std::size_t{0};

// Where the APP2 segment of the index begins (its marker), among the segments before the first
// scan as far as `size` reaches, with its length field; kNone when there is none.
std::size_t FindIndexSegment(const std::uint8_t* data, std::size_t size, std::size_t& length) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return kNone;
  std::size_t at = 2;
  while (at + 4 <= size && data[at] == 0xFF) {
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xDA || marker == 0xD9) return kNone;
    length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
    if (length < 2 || length > size - at - 2) return kNone;
    if (marker == 0xE2 && length >= 2 + 4 + 8 && std::memcmp(data + at + 4, "MPF", 4) == 0) return at;
    at += 2 + length;
  }
  return kNone;
}

// The index's images as ranges of the file; empty when there is no sound index.
std::vector<PictureRange> IndexedImages(const std::uint8_t* data, std::size_t size,
                                        std::vector<std::uint32_t>& types) {
  std::size_t length = 0;
  const std::size_t at = FindIndexSegment(data, size, length);
  if (at == kNone) return {};
  const Reader r{data + at + 8, length - 6, data[at + 8] == 'I'};
  const std::size_t tiff = at + 8;
  if (!(std::memcmp(r.base, "II", 2) == 0 || std::memcmp(r.base, "MM", 2) == 0) || r.U16(2) != 42) return {};
  const std::size_t ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return {};
  const std::uint32_t tags = r.U16(ifd);
  if (!r.Has(ifd + 2, std::size_t{tags} * 12)) return {};
  std::uint32_t count = 0, entriesAt = 0, entriesBytes = 0;
  for (std::uint32_t t = 0; t < tags; ++t) {
    const std::size_t e = ifd + 2 + std::size_t{t} * 12;
    if (r.U16(e) == 0xB001) count = r.U32(e + 8);
    if (r.U16(e) == 0xB002) entriesBytes = r.U32(e + 4), entriesAt = r.U32(e + 8);
  }
  if (count < 1 || count > kMaxImages || entriesBytes != count * 16 || !r.Has(entriesAt, entriesBytes))
    return {};
  std::vector<PictureRange> images;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t e = entriesAt + std::size_t{k} * 16;
    const std::uint32_t attributes = r.U32(e), bytes = r.U32(e + 4), offset = r.U32(e + 8);
    if (k == 0) {
      // The first image begins the file; a size that does not fit means the rest of it.
      images.push_back({0, bytes > 0 && bytes <= size ? bytes : size});
    } else {
      if (offset == 0 || offset > size - tiff || bytes < 4 || bytes > size - tiff - offset) return {};
      const std::size_t start = tiff + offset;
      if (data[start] != 0xFF || data[start + 1] != 0xD8) return {};
      images.push_back({start, bytes});
    }
    types.push_back(((attributes >> 24) & 7) == 0 ? attributes & 0xFFFFFF : 0xFFFFFFFF);
  }
  return images;
}

}  // namespace

bool HasMultiPictureIndex(const std::uint8_t* data, std::size_t size) {
  std::size_t length = 0;
  return FindIndexSegment(data, size, length) != kNone;
}

std::vector<PictureRange> MultiPictureViews(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> types;
  const std::vector<PictureRange> images = IndexedImages(data, size, types);
  std::vector<PictureRange> views;
  for (std::size_t k = 0; k < images.size(); ++k)
    if (k == 0 || types[k] == kDisparity || types[k] == kMultiAngle) views.push_back(images[k]);
  if (views.size() < 2) return {{0, size}};
  return views;
}

}  // namespace vyrn
