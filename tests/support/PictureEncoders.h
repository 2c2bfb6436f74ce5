#pragma once
// Sample files of the newer picture kinds, made by their own libraries at test time: PNG through
// libpng (HEIF: HeifEncoders.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn::test {

// A PNG file's fields; samples are given one per channel and pixel, rows top first (a palette
// index for colour type 3), at the file's bit depth.
struct PngImage {
  int width = 1, height = 1;
  int colorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples{};
  std::vector<std::array<std::uint8_t, 3>> palette{};  // red, green, blue
  std::vector<std::uint8_t> paletteAlpha{};            // tRNS of a palette file
  std::optional<std::array<std::uint16_t, 3>> transparent{};  // tRNS colour (grey: the first)
};
std::string EncodePng(const PngImage& image);
// The picture as an 8-bit RGB PNG, or as 16 bits a sample holding the same values (v * 257).
std::string EncodePng(const Picture& picture, bool sixteen = false, bool interlaced = false);

// The same pixels in another layout of the file: every one decodes to exactly `picture`. A palette
// needs at most 256 colours in the picture, grey needs red = green = blue in every pixel (else
// std::invalid_argument); the alpha layouts are fully opaque.
enum class PngLayout { kRgb8, kRgb16, kPalette8, kGrey8, kGrey16, kRgba8, kRgba16, kGreyAlpha8 };
std::string EncodePng(const Picture& picture, PngLayout layout, bool interlaced = false);

// A PNG file (from EncodePng) whose header is rewritten to claim these fields, with a matching CRC:
// the picture data stays that of the original.
std::string PngWithHeader(const std::string& png, std::uint32_t width, std::uint32_t height, int bitDepth = 8,
                          int colorType = 2);
// The PNG file with one more chunk, of that type and data, right after its header.
std::string PngWithChunk(const std::string& png, const std::string& type, const std::string& data);

// A multi-picture JPEG file (MPO) of the JPEG streams given: an index segment right after the
// first stream's SOI marker, every later stream appended unchanged. `types` gives each image's
// type code (default: disparity views, the first marked representative); `bigEndian` writes the
// index in Motorola byte order.
std::string MakeMpo(const std::vector<std::string>& jpegs, std::vector<std::uint32_t> types = {},
                    bool bigEndian = false);

// A GIF file with one frame, encoded with giflib. Colours are {red, green, blue}.
struct GifSpec {
  int screenWidth = 4, screenHeight = 3;
  int background = 0;
  std::vector<std::array<std::uint8_t, 3>> globalColors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  int left = 0, top = 0, width = 4, height = 3;
  bool interlace = false;
  int transparent = -1;  // palette index, or -1 for no graphics control block
  std::vector<std::uint8_t> indices{};  // width x height, rows top first
};
std::string Gif(const GifSpec& spec);

// The JPEG file with an EXIF segment right after its SOI marker whose main directory holds the
// orientation tag (1 to 8; other values too, for tests of damage), after one other tag.
std::string WithExifOrientation(const std::string& jpeg, int orientation, bool bigEndian = false);

}  // namespace vyrn::test
