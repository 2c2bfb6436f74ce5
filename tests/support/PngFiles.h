#pragma once
// PNG files for tests, through libpng's simplified interface, independent of the product's PNG
// code: a second reader for what the product writes, and fixtures in every layout a depth map
// may come in.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn::test {

// The picture in a PNG file's bytes, read as 8-bit colour; an empty picture when libpng refuses.
Picture DecodePngColour(const std::string& bytes);

// A PNG file's bytes from raw samples in libpng's simplified format `format` (PNG_FORMAT_GRAY,
// PNG_FORMAT_LINEAR_Y, PNG_FORMAT_RGB, PNG_FORMAT_LINEAR_RGB, ...); 16-bit samples in the
// machine's byte order.
std::string EncodePngSamples(std::int32_t width, std::int32_t height, std::uint32_t format, const void* samples);

}  // namespace vyrn::test
