/*
 * Builds pictures and image files in memory whose contents or claimed sizes are controlled, and
 * checks files written to disk. The file builders return bytes and leave writing them to the
 * caller. BmpClaiming and ExpectBmp24 rely on the same little-endian helpers and BMP header
 * offsets, so a change to one layout concerns both.
 */
#include "tests/robustness/Fixtures.h"

#include <gtest/gtest.h>

// libjpeg's header needs the standard definitions before it.
#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/Error.h"
#include "photos/PictureLoading.h"
#include "tests/support/TestData.h"

namespace vyrn::test {
namespace {

// Overwrites bytes in place, low byte first; the string must already reach past at + 1.
void Put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
std::uint32_t Get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down. The cast stops a byte above 0x7F from being sign-extended
  // over the others.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

Picture Marker() {
  Picture p(3, 2);
  // The narrowing wraps at 256: byte 14 is 243, byte 15 is 260 and is stored as 4. As 17 is odd,
  // no value repeats within 256 bytes.
  for (std::size_t i = 0; i < p.ByteCount(); ++i) p.Data()[i] = static_cast<std::uint8_t>(17 * i + 5);
  return p;
}

Picture Noise(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Picture p(w, h);
  // The + 1 keeps seed 0 from giving a zero state, which the xorshift steps below would never
  // leave.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < p.ByteCount(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p.Data()[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return p;
}

std::string BmpClaiming(std::int32_t w, std::int32_t h, std::size_t pixelBytes) {
  std::string b(54 + pixelBytes, '\x40');
  b[0] = 'B';
  b[1] = 'M';
  // The file size is the true one, 118 for 64 pixel bytes, so only the width and height disagree
  // with the data.
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 6, 0);
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(w));
  // The cast keeps the bits of a negative height, which in a BMP means rows stored from the top
  // down.
  Put32(b, 22, static_cast<std::uint32_t>(h));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 30, 0);
  Put32(b, 34, 0);  // image size 0 is allowed for uncompressed rows
  for (std::size_t at : {38u, 42u, 46u, 50u}) Put32(b, at, 0);
  return b;
}

std::string WithJpegFrameSize(std::string jpeg, std::uint16_t w, std::uint16_t h) {
  // Walk the marker segments after SOI up to the frame header (SOF0..SOF15 but DHT, JPG, DAC).
  std::size_t at = 2;
  // The bound keeps the marker and both length bytes readable. A byte other than 0xFF where a
  // marker should start ends the walk.
  while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    const std::size_t length =
        static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2])) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // length(2) precision(1) height(2) width(2)
      jpeg[at + 5] = static_cast<char>(h >> 8);
      jpeg[at + 6] = static_cast<char>(h & 0xFF);
      jpeg[at + 7] = static_cast<char>(w >> 8);
      jpeg[at + 8] = static_cast<char>(w & 0xFF);
      return jpeg;
    }
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // is followed by one at 20.
    at += 2 + length;
  }
  throw std::runtime_error("no frame header in the JPEG");
}

std::set<std::string> FilesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void ExpectBmp24(const std::filesystem::path& file, std::int32_t w, std::int32_t h) {
  const std::string b = ReadFileBytes(file);
  // Must be fatal, as the checks below index into the 54 header bytes.
  ASSERT_GE(b.size(), 54u) << file;
  EXPECT_EQ(b.substr(0, 2), "BM") << file;
  EXPECT_EQ(Get32(b, 2), b.size()) << file;
  EXPECT_EQ(Get32(b, 18), static_cast<std::uint32_t>(w)) << file;
  // A file stored from the top down has a negative height and fails here.
  EXPECT_EQ(Get32(b, 22), static_cast<std::uint32_t>(h)) << file;
  EXPECT_EQ(b[28], 24) << file;
  Picture back;
  try {
    LoadPhotoFile(file.string(), back);
  } catch (const Error& e) {
    ADD_FAILURE() << file << " does not load back: " << e.what();
  }
  EXPECT_EQ(back.Width(), w) << file;
  EXPECT_EQ(back.Height(), h) << file;
}

}  // namespace vyrn::test
