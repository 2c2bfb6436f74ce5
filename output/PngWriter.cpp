#include "output/PngWriter.h"

#include <png.h>

#include <cstring>

#include "common/Error.h"
#include "output/AtomicFile.h"

namespace vyrn {
namespace {

std::string CannotSave(const std::string& name, const std::string& reason) {
  return "Cannot save \"" + name + "\" as PNG. " + reason;
}

}  // namespace

std::string EncodePng(const Picture& picture, const std::string& name) {
  if (picture.Empty()) throw Error(CannotSave(name, "The picture has no pixels."));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width());
  image.height = static_cast<png_uint_32>(picture.Height());
  image.format = PNG_FORMAT_BGR;  // the picture's own byte order
  image.flags = PNG_IMAGE_FLAG_FAST;
  // The bound on the encoded size lets one pass compress straight into the buffer.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string bytes(size, '\0');
  const int ok = png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.Data(),
                                           static_cast<png_int_32>(picture.RowBytes()), nullptr);
  const std::string reason = image.message;
  png_image_free(&image);
  if (!ok) throw Error(CannotSave(name, reason));
  bytes.resize(size);
  return bytes;
}

void WritePng(const Picture& picture, AtomicFile& file) {
  const std::string bytes = EncodePng(picture, file.Target());
  file.Write(bytes.data(), bytes.size());
}

void SavePngFile(const Picture& picture, const std::string& path) {
  AtomicFile file(path);
  WritePng(picture, file);
  file.Commit();
}

}  // namespace vyrn
