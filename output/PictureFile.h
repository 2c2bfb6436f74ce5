#pragma once
// The kind of picture file a saved name asks for, as the batch tool writes it: ".png" a PNG file,
// ".bmp" a BMP file, any other extension or none a BMP file (letter case ignored). JPEG, WebP,
// HEIF and AVIF names ask for lossy compression with chroma subsampling, which smears the
// sub-pixel stripes that the screen's lens sheet needs; they are refused.
#include <string>

#include "common/Picture.h"

namespace vyrn {

class AtomicFile;

enum class PictureKind { Bmp, Png, Lossy };

PictureKind PictureKindForName(const std::string& name);

// The message for a lossy name: "<name>: ... ".
std::string LossyNameMessage(const std::string& name);

// Writes `picture` into `file` as `kind` (BMP or PNG).
void WritePicture(const Picture& picture, AtomicFile& file, PictureKind kind);

}  // namespace vyrn
