#pragma once
// The saved picture: a 24-bit Windows BMP with the 40-byte information header, bottom-up rows,
// each row padded to a multiple of 4 bytes, resolution fields 0. A picture without pixels (either
// side 0) gives a file of 0 bytes: a BMP header with a zero side is one that readers refuse.
//
// Layout, all numbers little-endian:
//   0 "BM" | 2 file size = 54 + image size | 6 reserved 0 | 10 pixel offset 54 | 14 header size 40
//   18 width | 22 height (positive: bottom row first) | 26 planes 1 | 28 bits 24 | 30 compression 0
//   34 image size = row size x height, row size = (3 x width + 3) rounded down to a multiple of 4
//   38, 42 resolution 0 | 46 colours used 0 | 50 important colours 0 | 54 pixel rows (B, G, R)
// Example: 1366 pixels wide gives 4098 bytes of pixels and a 4100-byte row (2 zero bytes).
#include <cstdint>
#include <string>

#include "common/Picture.h"

namespace vyrn {

class AtomicFile;

// Bytes of one stored row: 3 x width rounded up to a multiple of 4.
std::int64_t BmpRowSize(std::int32_t width);

std::string EncodeBmp(const Picture& picture);

// Writes beside the target and renames it into place, so that a failed write (full disk,
// unwritable folder) never leaves a damaged file under the target name nor destroys an earlier
// one. Failures throw vyrn::Error with the operating system's message.
void SaveBmpFile(const Picture& picture, const std::string& path);

// The encoding streamed into a file that the caller commits (to put several files in place only
// once all of them are written).
void WriteBmp(const Picture& picture, AtomicFile& file);

}  // namespace vyrn
