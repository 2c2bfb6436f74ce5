#pragma once
// Depth maps: one value per photo pixel, white (the largest value) nearest, black farthest.
//
// A PNG file (told by its first bytes, whatever its name) is read at its own depth: 8-bit files
// give values 0..255, 16-bit files 0..65535, grey or colour. Any other file is read the way
// LoadPhotoFile reads photos (BMP, or JPEG by its extension) and gives 0..255. A colour picture
// counts by its luminance, in integers so that every machine gets the same values:
//   Y = (299 R + 587 G + 114 B + 500) div 1000,
// which leaves a grey pixel (R = G = B) at its own value.
//
// Failures throw vyrn::Error with the user-facing message: the loading errors of the photo readers,
// or "Cannot read the depth map "<path>". <reason>" for a PNG file that does not decode.
#include <cstddef>
#include <cstdint>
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

// The size a depth map must have: its photo's. A PNG depth map of another size is refused as soon
// as its header is read, before anything of its size is allocated.
struct ExpectedDepthSize {
  std::int32_t Width = 0, Height = 0;
  std::string PhotoName;  // names the photo in the message
};
// "The depth map "<depth>" is W x H pixels, but the photo "<photo>" is W x H: they must be the
// same size".
std::string DepthSizeMessage(const std::string& depthName, std::int64_t depthWidth, std::int64_t depthHeight,
                             const ExpectedDepthSize& expected);

// A PNG file's bytes; `path` names the file in messages.
DepthMap DecodePngDepth(const std::uint8_t* data, std::size_t size, const std::string& path,
                        const ExpectedDepthSize* expected = nullptr);

DepthMap LoadDepthMapFile(const std::string& path, const ExpectedDepthSize* expected = nullptr);

}  // namespace vyrn
