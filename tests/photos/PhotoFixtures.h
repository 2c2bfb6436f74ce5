#pragma once
// Small pictures and files built in code for the picture-loading tests, and readers for the
// reference renderings (PNG through Qt, binary PPM) that the sample folders carry.
#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/Picture.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
// Size and a checksum in test failures instead of the raw object bytes.
void PrintTo(const Picture& pic, std::ostream* os);
}  // namespace vyrn

namespace vyrn::test {

// A w x h picture whose pixel (x, y) is blue 10x + y, green 7y + 1, red 255 - 5x: every pixel
// differs from its neighbours in every direction, so flips, shifts and channel swaps show.
Picture Gradient(std::int32_t w, std::int32_t h);

// Fields of a BMP file; MakeBmp fills in what is left at its default.
struct BmpSpec {
  std::uint32_t infoSize = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::int64_t pixelOffset = -1;  // -1: right after the headers and the palette
  std::string palette{};          // raw bytes between the information header and the pixels
  std::string pixels{};           // raw pixel bytes as stored
};
std::string MakeBmp(const BmpSpec& spec);
// A 24-bit bottom-up BMP file of the picture, rows padded to 4 bytes.
std::string Bmp24(const Picture& pic);



// Decoded reference pictures; `opaque` (if given) receives one flag per pixel, false where the
// PNG's alpha is below 255.
Picture ReadPng(const std::filesystem::path& path, std::vector<bool>* opaque = nullptr);
Picture ReadPpm(const std::filesystem::path& path);

// Largest difference of any byte, and the mean difference, of two pictures of the same size.
struct Difference {
  int max = 0;
  double mean = 0;
};
Difference Compare(const Picture& a, const Picture& b);

const std::uint8_t* Bytes(const std::string& s);

}  // namespace vyrn::test
