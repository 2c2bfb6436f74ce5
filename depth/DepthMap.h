#pragma once
// Depth maps: one value per photo pixel, white (the largest value) nearest, black farthest.
//
// A PNG file (told by its first bytes, whatever its name) is read at its own depth: 8-bit files
// give values 0..255, 16-bit files 0..65535, grey or colour. Any other file is read the way
// LoadPhotoFile reads photos (BMP, JPEG, ...) and gives 0..255. A colour picture
// counts by its luminance, in integers so that every machine gets the same values:
//   Y = (299 R + 587 G + 114 B + 500) div 1000,
// which leaves a grey pixel (R = G = B) at its own value.
//
// A depth image stored inside a photo file is read by LoadStoredDepthMap below.
//
// Failures throw vyrn::Error with the user-facing message: the loading errors of the photo readers,
// or "Cannot read the depth map "<path>". <reason>" for a PNG file that does not decode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

struct DepthMap {
  std::int32_t Width = 0, Height = 0;
  std::uint32_t Max = 255;            // the nearest value: 255, or 65535 for a 16-bit file
  std::vector<std::uint16_t> Values;  // Width x Height, rows from the top

  const std::uint16_t* Row(std::int32_t y) const {
    return Values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
  }
};

// The luminance of every pixel, Max 255.
DepthMap DepthFromPicture(const Picture& picture);

// Whether the bytes begin with the PNG signature.
bool IsPngData(const std::uint8_t* data, std::size_t size);

// The size a depth map is wanted at: its photo's. Phones store a smaller depth image than the
// photo, and depth-estimation tools write small maps, so a map of another size but the photo's
// proportions (its width / height within 1 % of the photo's) is scaled to the photo's size by
// ScaleDepthMap; one of other proportions is refused, a PNG file as soon as its header is read,
// before anything of its size is allocated.
struct ExpectedDepthSize {
  std::int32_t Width = 0, Height = 0;
  std::string PhotoName;  // names the photo in the message
};
// Whether a w x h depth map may stand for the expected size: it is that size, or
// |w * H - W * h| * 100 <= W * h (the proportions within 1 %, in integers).
bool DepthFitsPhoto(std::int64_t w, std::int64_t h, const ExpectedDepthSize& expected);
// "The depth map "<depth>" is W x H pixels, but the photo "<photo>" is W x H: a depth map of
// another size must have the photo's proportions (within 1 %) to be scaled to it".
std::string DepthSizeMessage(const std::string& depthName, std::int64_t depthWidth, std::int64_t depthHeight,
                             const ExpectedDepthSize& expected);

// The map scaled to w x h (each at least 1), bilinear on pixel centres: the output pixel (x, y)
// samples the map at ((x + 1/2) * Width / w - 1/2, (y + 1/2) * Height / h - 1/2), clamped to the
// outermost centres, from the four values around it, weighted by the distances. All in integers:
// with d = 2w and e = 2h, the position times d is (2x + 1) * Width - w, whose quotient by d is the
// left column and remainder fx its weight (out of d) for the right one; the same for rows with e;
// the value is the weighted sum (values times (d - fx) or fx, times (e - fy) or fy) plus d e / 2,
// divided by d e: rounded to the nearest, halves up. Every machine gives the same values. The
// range (Max) stays.
DepthMap ScaleDepthMap(const DepthMap& depth, std::int32_t w, std::int32_t h);

// A PNG file's bytes; `path` names the file in messages. With `expected`, a map whose size does
// not fit it (DepthFitsPhoto) is refused before its pixels are decoded; it is not scaled here.
DepthMap DecodePngDepth(const std::uint8_t* data, std::size_t size, const std::string& path,
                        const ExpectedDepthSize* expected = nullptr);

// The depth map in the file; with `expected`, at that size: scaled to it, or refused.
DepthMap LoadDepthMapFile(const std::string& path, const ExpectedDepthSize* expected = nullptr);

// The depth map a photo file stores itself: the depth image of a HEIF file (HEIC, AVIF), as phones
// store one with a portrait photo, at its own bit depth (Max 2^bits - 1: 255 for 8 bits, 1023 for
// 10), white near. None for a file of any other kind and for a HEIF file without a depth image.
// With `expected`, at that size: a depth image of the photo's proportions is scaled to it
// (ScaleDepthMap), one of other proportions refused as soon as its size is read, with both sizes
// in the message.
std::optional<DepthMap> LoadStoredDepthMap(const std::string& photoPath,
                                           const ExpectedDepthSize* expected = nullptr);

}  // namespace vyrn
