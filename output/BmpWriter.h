#pragma once
// The saved picture: a 24-bit Windows BMP with the 40-byte information header, bottom-up rows,
// each row padded to a multiple of 4 bytes, resolution fields 0. An empty picture (0 x 0) gives a
// file of 0 bytes.
#include <string>

#include "common/Picture.h"

namespace vyrn {

std::string EncodeBmp(const Picture& picture);

// Writes beside the target and renames it into place, so that a failed write (full disk,
// unwritable folder) never leaves a damaged file under the target name nor destroys an earlier
// one. Failures throw vyrn::Error with the operating system's message.
void SaveBmpFile(const Picture& picture, const std::string& path);

}  // namespace vyrn
