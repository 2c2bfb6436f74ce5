#pragma once
// Small pictures and files built in code for the robustness tests.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "common/Picture.h"

namespace vyrn::test {

// A 3 x 2 picture of distinct bytes: a load that failed must leave its target equal to this.
Picture Marker();
// Deterministic noise, so that no encoder can squeeze it much.
Picture Noise(std::int32_t w, std::int32_t h, std::uint32_t seed = 1);

// A 24-bit BMP file whose headers claim w x h but which carries only `pixelBytes` bytes of rows.
std::string BmpClaiming(std::int32_t w, std::int32_t h, std::size_t pixelBytes = 64);
// The JPEG with the size in its frame header replaced; the data stays that of the real picture.
std::string WithJpegFrameSize(std::string jpeg, std::uint16_t w, std::uint16_t h);

// Names of the entries of a folder.
std::set<std::string> FilesIn(const std::filesystem::path& dir);
// The file is a 24-bit BMP of w x h that the product's own reader loads back at that size.
void ExpectBmp24(const std::filesystem::path& file, std::int32_t w, std::int32_t h);

}  // namespace vyrn::test
