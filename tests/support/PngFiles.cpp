/*
 * Reads and writes PNG bytes in memory through libpng's simplified interface. Each call uses a
 * png_image of its own, zeroed and given its version before libpng sees it, and a failure comes
 * back as an empty picture or string instead of an exception.
 */
#include "tests/support/PngFiles.h"

#include <png.h>

#include <cstring>

namespace vyrn::test {

Picture DecodePngColour(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  // Set between the two read calls, this makes libpng convert whatever the file holds to 8-bit
  // blue, green, red, which is how the picture stores its pixels.
  image.format = PNG_FORMAT_BGR;
  Picture picture(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
  if (!png_image_finish_read(&image, nullptr, picture.Data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return picture;
}

std::string EncodePngSamples(std::int32_t width, std::int32_t height, std::uint32_t format, const void* samples) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  // This pass only measures the file; the second one writes it and sets `size` to the bytes used.
  if (!png_image_write_get_memory_size(image, size, 0, samples, 0, nullptr)) return {};
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, samples, 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace vyrn::test
