/*
 * Finds how a JPEG stream's pixels must be turned and applies that turn to a decoded picture. The
 * parser works on the encoded bytes alone and answers 1 for whatever it cannot follow, so it never
 * fails a load; the turn takes the decoded pixels and that number. Neither consults the
 * process-wide switch kept here, so a caller has to ask it first.
 */
#include "photos/Orientation.h"

#include <atomic>
#include <cstring>

namespace vyrn {

namespace {

std::atomic<bool> autoOrient{true};

constexpr std::uint32_t kOrientationTag = 0x0112, kShort = 3;

}  // namespace

int JpegOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= size && data[at] == 0xFF) {
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;
    const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
    // The length counts its own two bytes but not the marker's; the loop condition keeps size - at
    // - 2 from wrapping.
    if (length < 2 || length > size - at - 2) return 1;
    // APP1: "Exif\0\0", then a TIFF structure whose offsets count from its byte-order mark.
    if (marker == 0xE1 && length >= 2 + 6 + 8 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0) {
      const std::uint8_t* tiff = data + at + 10;
      // The segment ends at at + 2 + length and the TIFF part starts at at + 10. The minimum
      // length of 16 leaves the 8 header bytes read below.
      const std::size_t bytes = length - 8;
      const bool little = tiff[0] == 'I' && tiff[1] == 'I';
      if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
      const auto u16 = [&](std::size_t o) -> std::uint32_t {
        return little ? tiff[o] | (tiff[o + 1] << 8) : (tiff[o] << 8) | tiff[o + 1];
      };
      const auto u32 = [&](std::size_t o) -> std::uint32_t {
        return little ? u16(o) | (u16(o + 2) << 16) : (u16(o) << 16) | u16(o + 2);
      };
      if (u16(2) != 42) return 1;
      const std::size_t ifd = u32(4);
      if (ifd > bytes || bytes - ifd < 2) return 1;
      const std::size_t entries = u16(ifd);
      // Dividing the space left by the 12 bytes of an entry bounds every read in the loop.
      if ((bytes - ifd - 2) / 12 < entries) return 1;
      for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        if (u16(e) != kOrientationTag) continue;
        if (u16(e + 2) != kShort || u32(e + 4) != 1) return 1;
        // A short fills the first two bytes of the value field in either byte order.
        const std::uint32_t value = u16(e + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
      }
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

Picture TurnUpright(const Picture& stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const std::int32_t w = stored.Width(), h = stored.Height();
  const bool swaps = orientation >= 5;
  Picture upright = Picture::Unfilled(swaps ? h : w, swaps ? w : h);
  for (std::int32_t y = 0; y < upright.Height(); ++y) {
    std::uint8_t* out = upright.Row(y);
    for (std::int32_t x = 0; x < upright.Width(); ++x, out += 3) {
      // The stored pixel that shows at (x, y) once the picture stands upright.
      std::int32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        // For a stored 4 x 3 picture, upright (0, 0) comes from stored (0, 2), the bottom-left
        // pixel.
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        default: sx = w - 1 - y, sy = x; break;  // 8
      }
      std::memcpy(out, stored.Row(sy) + std::size_t(sx) * 3, 3);
    }
  }
  return upright;
}

void SetAutoOrient(bool on) { autoOrient.store(on); }
bool AutoOrient() { return autoOrient.load(); }

}  // namespace vyrn
