/*
 * Picks the file format from the extension of a name and hands the picture to the matching PNG or
 * BMP writer.
 */
#include "output/PictureFile.h"

#include <algorithm>
#include <cctype>

#include "output/BmpWriter.h"
#include "output/PngWriter.h"
#include "photos/PictureLoading.h"

namespace vyrn {

PictureKind PictureKindForName(const std::string& name) {
  std::string ext = FileExtension(name);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return PictureKind::Png;
  for (const char* lossy : {".jpg", ".jpeg", ".jpe", ".jfif", ".webp", ".heic", ".heif", ".avif"})
    if (ext == lossy) return PictureKind::Lossy;
  return PictureKind::Bmp;
}

std::string LossyNameMessage(const std::string& name) {
  return name + ": the picture is saved as PNG or BMP only (.png, .bmp): lossy compression and chroma "
                "subsampling would smear the sub-pixel stripes the screen needs";
}

// A kind other than Png ends in the BMP writer, so callers turn Lossy away beforehand.
void WritePicture(const Picture& picture, AtomicFile& file, PictureKind kind) {
  if (kind == PictureKind::Png)
    WritePng(picture, file);
  else
    WriteBmp(picture, file);
}

}  // namespace vyrn
