// Windows and OS/2 BMP files to 24-bit pictures.
//
// Layout: a 14-byte file header ("BM", file size, two reserved words, offset of the pixel data),
// an information header whose first 4 bytes give its own size, bit-field masks (only after a
// 40-byte header with BI_BITFIELDS / BI_ALPHABITFIELDS; longer headers carry them inside), the
// palette, then the pixel rows, each padded to a multiple of 4 bytes, bottom row first unless the
// height is negative.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "photos/Decoders.h"

namespace vyrn {

namespace {

constexpr const char* kTruncated = "Bitmap image is truncated";

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,  // on an OS/2 2.x header: Huffman 1D
  kJpeg = 4,       // on an OS/2 2.x header: RLE24
  kPng = 5,
  kAlphaBitFields = 6,
};

[[noreturn]] void NotValid() { throw Error(msg::kBitmapNotValid); }

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

struct Bgr {
  std::uint8_t b = 0, g = 0, r = 0;
};

// One channel of a bit-field pixel: the mask's bits, shifted down and scaled to 0..255 with
// rounding (a 5-bit 31 is 255, 16 is 132). Masks wider than 8 bits are scaled the same way.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
    // Masks must be one run of bits; a gap would make the value meaningless.
    if ((max & (max + 1)) != 0) NotValid();
  }
  std::uint8_t Of(std::uint32_t px) const {
    if (max == 0) return 0;
    const std::uint64_t v = (px & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Header {
  bool core = false;  // 12-byte OS/2 1.x header: 3-byte palette entries, 16-bit sizes
  bool os2v2 = false;
  std::uint32_t infoSize = 0;
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  std::uint32_t bits = 0, compression = kRgb, colorsUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  std::size_t paletteStart = 0;
  std::size_t pixelStart = 0;
};

Header ReadHeader(const std::uint8_t* d, std::size_t n) {
  if (n < 18 || d[0] != 'B' || d[1] != 'M') NotValid();
  Header h;
  h.pixelStart = U32(d + 10);
  h.infoSize = U32(d + 14);
  const std::uint32_t s = h.infoSize;
  const bool windows = s == 40 || s == 52 || s == 56 || s == 108 || s == 124;
  h.core = s == 12;
  h.os2v2 = !windows && s >= 16 && s <= 64;
  if (!windows && !h.core && !h.os2v2) NotValid();
  if (14 + std::size_t{s} > n) NotValid();
  const std::uint8_t* i = d + 14;
  std::uint32_t planes;
  if (h.core) {
    h.width = U16(i + 4);
    h.height = U16(i + 6);
    planes = U16(i + 8);
    h.bits = U16(i + 10);
  } else {
    h.width = static_cast<std::int32_t>(U32(i + 4));
    h.height = static_cast<std::int32_t>(U32(i + 8));
    planes = U16(i + 12);
    h.bits = U16(i + 14);
    if (s >= 20) h.compression = U32(i + 16);
    if (s >= 36) h.colorsUsed = U32(i + 32);
  }
  if (planes != 1) NotValid();
  if (h.width <= 0 || h.height == 0) NotValid();
  if (h.height < 0) {
    if (h.core || h.os2v2) NotValid();
    h.topDown = true;
    h.height = -h.height;
  }

  if (h.os2v2 && (h.compression == kBitFields || h.compression == kJpeg))
    throw Error(h.compression == kBitFields ? "Bitmap images with Huffman compression are not supported"
                                            : "Bitmap images with RLE24 compression are not supported");
  if (h.compression == kJpeg) throw Error("Bitmap images holding JPEG data are not supported");
  if (h.compression == kPng) throw Error("Bitmap images holding PNG data are not supported");

  const std::uint32_t b = h.bits;
  switch (h.compression) {
    case kRgb:
      if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) NotValid();
      break;
    case kRle8:
      if (b != 8 || h.topDown) NotValid();
      break;
    case kRle4:
      if (b != 4 || h.topDown) NotValid();
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (b != 16 && b != 32) NotValid();
      break;
    default:
      NotValid();
  }

  h.paletteStart = 14 + std::size_t{s};
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    // After a 40-byte header the masks follow it; longer headers hold them at the same place.
    if (s == 40) h.paletteStart += h.compression == kAlphaBitFields ? 16 : 12;
    if (h.os2v2) NotValid();
    if (h.paletteStart > n) NotValid();
    for (int c = 0; c < 3; ++c) h.masks[c] = U32(d + 14 + 40 + 4 * c);
  } else if (b == 16) {
    h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
  } else if (b == 32) {
    h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
  }
  if (h.pixelStart < h.paletteStart) NotValid();
  return h;
}

// Palette entries lie between the headers and the pixel data; a count that claims more than
// that room (or than the bit depth can index) is cut down. Indices past the end are black.
std::array<Bgr, 256> ReadPalette(const std::uint8_t* d, std::size_t n, const Header& h) {
  std::array<Bgr, 256> pal{};
  if (h.bits > 8) return pal;
  const std::size_t entry = h.core ? 3 : 4;
  const std::size_t room = (std::min(h.pixelStart, n) - h.paletteStart) / entry;
  std::size_t want = h.colorsUsed != 0 ? h.colorsUsed : std::size_t{1} << h.bits;
  want = std::min({want, std::size_t{1} << h.bits, room});
  for (std::size_t k = 0; k < want; ++k) {
    const std::uint8_t* e = d + h.paletteStart + k * entry;
    pal[k] = {e[0], e[1], e[2]};
  }
  return pal;
}

void PutPixel(Picture& pic, const Header& h, std::int64_t x, std::int64_t fileRow, Bgr c) {
  const std::int64_t y = h.topDown ? fileRow : h.height - 1 - fileRow;
  std::uint8_t* p = pic.Row(static_cast<std::int32_t>(y)) + x * 3;
  p[0] = c.b, p[1] = c.g, p[2] = c.r;
}

// Pixels x0 .. x1 - 1 of one uncompressed file row, blue-green-red, into `out`.
void ConvertRow(const std::uint8_t* row, const Header& h, const std::array<Bgr, 256>& pal,
                const std::array<Channel, 3>& ch, std::int64_t x0, std::int64_t x1, std::uint8_t* out) {
  const std::int64_t bits = h.bits;
  if (bits == 24) {  // already blue, green, red
    std::memcpy(out, row + x0 * 3, static_cast<std::size_t>(x1 - x0) * 3);
    return;
  }
  for (std::int64_t x = x0; x < x1; ++x, out += 3) {
    Bgr c;
    if (bits <= 8) {
      const std::int64_t bit = x * bits;
      const unsigned idx = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
      c = pal[idx];
    } else {
      const std::uint32_t px = bits == 16 ? U16(row + x * 2) : U32(row + x * 4);
      c = {ch[2].Of(px), ch[1].Of(px), ch[0].Of(px)};
    }
    out[0] = c.b, out[1] = c.g, out[2] = c.r;
  }
}

std::int64_t Stride(const Header& h) { return (h.width * h.bits + 31) / 32 * 4; }

// The channels of a bit-field layout; a mask with a gap fails here, before any pixel.
std::array<Channel, 3> Channels(const Header& h) {
  return {Channel(h.masks[0]), Channel(h.masks[1]), Channel(h.masks[2])};
}

void DecodeUncompressed(const std::uint8_t* d, const Header& h, const std::array<Bgr, 256>& pal,
                        Picture& pic) {
  const std::int64_t stride = Stride(h);
  const std::array<Channel, 3> ch = Channels(h);
  for (std::int64_t r = 0; r < h.height; ++r) {
    const std::int64_t y = h.topDown ? r : h.height - 1 - r;
    ConvertRow(d + h.pixelStart + r * stride, h, pal, ch, 0, h.width, pic.Row(static_cast<std::int32_t>(y)));
  }
}

// RLE8 / RLE4: pairs (count, value) repeat a value (RLE4: two alternating nibbles); (0, 0) ends a
// row, (0, 1) ends the picture, (0, 2, dx, dy) moves the pen, (0, k >= 3) starts k literal pixels
// padded to an even byte count. Pixels past the right edge are dropped; pixels never written stay
// black. Data that ends before the end-of-picture mark is truncated.
void DecodeRle(const std::uint8_t* d, std::size_t n, const Header& h, const std::array<Bgr, 256>& pal,
               Picture& pic) {
  const bool four = h.compression == kRle4;
  std::size_t i = h.pixelStart;
  std::int64_t x = 0, y = 0;
  auto put = [&](unsigned idx) {
    if (x < h.width && y < h.height) PutPixel(pic, h, x, y, pal[idx]);
    ++x;
  };
  for (;;) {
    if (n - i < 2) throw Error(kTruncated);
    const unsigned a = d[i], b = d[i + 1];
    i += 2;
    if (a > 0) {
      for (unsigned k = 0; k < a; ++k) put(four ? (k & 1 ? b & 15 : b >> 4) : b);
    } else if (b == 0) {
      x = 0;
      if (++y >= h.height) return;
    } else if (b == 1) {
      return;
    } else if (b == 2) {
      if (n - i < 2) throw Error(kTruncated);
      x += d[i];
      y += d[i + 1];
      i += 2;
      if (y >= h.height) return;
    } else {
      const std::size_t bytes = four ? (b + 1) / 2 : b;
      if (n - i < bytes) throw Error(kTruncated);
      for (unsigned k = 0; k < b; ++k) put(four ? (k & 1 ? d[i + k / 2] & 15 : d[i + k / 2] >> 4) : d[i + k]);
      i += std::min(n - i, bytes + (bytes & 1));
    }
  }
}

}  // namespace

namespace {

// Everything DecodeBmp checks before the first pixel, in the same order.
Header CheckedHeader(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  const Header h = ReadHeader(data, size);
  CheckDecodedSize(h.width, h.height, maxBytes, "Bitmap image");
  if (h.pixelStart > size) throw Error(kTruncated);
  if (h.compression != kRle8 && h.compression != kRle4) {
    // The last row may omit its padding; every other byte must be there.
    const std::int64_t need = Stride(h) * (h.height - 1) + (h.width * h.bits + 7) / 8;
    if (static_cast<std::int64_t>(size - h.pixelStart) < need) throw Error(kTruncated);
  }
  return h;
}

bool IsRle(const Header& h) { return h.compression == kRle8 || h.compression == kRle4; }

}  // namespace

Picture DecodeBmp(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  if (size == 0) return Picture();
  const Header h = CheckedHeader(data, size, maxBytes);
  const auto pal = ReadPalette(data, size, h);
  Picture pic(static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height));
  if (IsRle(h))
    DecodeRle(data, size, h, pal, pic);
  else
    DecodeUncompressed(data, h, pal, pic);
  return pic;
}

void DecodeBmpRows(const std::uint8_t* data, std::size_t size, PictureRowSink& sink, std::int64_t maxBytes) {
  Picture whole;  // an RLE picture is decoded whole: its rows come in any order, and it can end early
  Header h;
  std::array<Bgr, 256> pal{};
  std::array<Channel, 3> ch{Channel(0), Channel(0), Channel(0)};
  if (size != 0) {
    h = CheckedHeader(data, size, maxBytes);
    pal = ReadPalette(data, size, h);
    if (IsRle(h))
      whole = DecodeBmp(data, size, maxBytes);
    else
      ch = Channels(h);
  }
  const std::int32_t width = size == 0 ? 0 : static_cast<std::int32_t>(h.width);
  const std::int32_t height = size == 0 ? 0 : static_cast<std::int32_t>(h.height);
  const PictureRowSink::Band band = ClipBand(sink.Size(width, height), width, height);
  if (band.width == 0) return;
  const std::int64_t x0 = band.left, x1 = std::int64_t{band.left} + band.width;
  const std::int64_t y0 = band.top, y1 = std::int64_t{band.top} + band.height;
  std::vector<std::uint8_t> converted;
  if (whole.Empty() && h.bits != 24) converted.resize(static_cast<std::size_t>(x1 - x0) * 3);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::int32_t row = static_cast<std::int32_t>(y);
    if (!whole.Empty()) {
      sink.Row(row, whole.Row(row) + x0 * 3);
      continue;
    }
    const std::int64_t fileRow = h.topDown ? y : h.height - 1 - y;
    const std::uint8_t* in = data + h.pixelStart + fileRow * Stride(h);
    if (h.bits == 24) {  // handed over straight from the file's bytes
      sink.Row(row, in + x0 * 3);
      continue;
    }
    ConvertRow(in, h, pal, ch, x0, x1, converted.data());
    sink.Row(row, converted.data());
  }
}

}  // namespace vyrn
