#include "depth/DepthMap.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"

namespace vyrn {
namespace {

std::string CannotReadDepth(const std::string& path, const std::string& reason) {
  return "Cannot read the depth map \"" + path + "\". " + reason;
}

// The luminance of red, green and blue in integers: the weights sum to 1000, so grey stays grey.
template <typename T>
std::uint16_t Luminance(T r, T g, T b) {
  return static_cast<std::uint16_t>(
      (std::uint64_t{299} * r + std::uint64_t{587} * g + std::uint64_t{114} * b + 500) / 1000);
}

// Frees libpng's state on every way out of a read.
struct PngImage {
  png_image image;
  PngImage() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// The PNG file without the chunks that state its gamma or colour space (gAMA, sRGB, iCCP, cHRM):
// libpng would convert the values by them on the way to the format asked for, and depth values
// are distances, not light. Without them an 8-bit file reads as its stored values, and so does a
// 16-bit one. A chunk whose length runs past the end, and all after it, is kept for libpng to
// report.
std::vector<std::uint8_t> WithoutColourSpace(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSignatureBytes = 8;
  std::vector<std::uint8_t> out(data, data + std::min(size, kSignatureBytes));
  std::size_t at = out.size();
  while (at < size) {
    if (size - at < 12) break;
    const std::size_t length = (std::size_t{data[at]} << 24) | (std::size_t{data[at + 1]} << 16) |
                               (std::size_t{data[at + 2]} << 8) | data[at + 3];
    if (length > size - at - 12) break;
    const std::size_t whole = 12 + length;
    const bool colourSpace =
        std::memcmp(data + at + 4, "gAMA", 4) == 0 || std::memcmp(data + at + 4, "sRGB", 4) == 0 ||
        std::memcmp(data + at + 4, "iCCP", 4) == 0 || std::memcmp(data + at + 4, "cHRM", 4) == 0;
    if (!colourSpace) out.insert(out.end(), data + at, data + at + whole);
    at += whole;
  }
  out.insert(out.end(), data + at, data + size);
  return out;
}

}  // namespace

DepthMap DepthFromPicture(const Picture& picture) {
  DepthMap depth;
  depth.Width = picture.Width();
  depth.Height = picture.Height();
  depth.Max = 255;
  depth.Values.resize(static_cast<std::size_t>(depth.Width) * static_cast<std::size_t>(depth.Height));
  std::uint16_t* to = depth.Values.data();
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* p = picture.Row(y);
    for (std::int32_t x = 0; x < picture.Width(); ++x, p += 3) *to++ = Luminance(p[2], p[1], p[0]);
  }
  return depth;
}

bool IsPngData(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

std::string DepthSizeMessage(const std::string& depthName, std::int64_t depthWidth, std::int64_t depthHeight,
                             const ExpectedDepthSize& expected) {
  return "The depth map \"" + depthName + "\" is " + std::to_string(depthWidth) + " x " +
         std::to_string(depthHeight) + " pixels, but the photo \"" + expected.PhotoName + "\" is " +
         std::to_string(expected.Width) + " x " + std::to_string(expected.Height) +
         ": they must be the same size";
}

DepthMap DecodePngDepth(const std::uint8_t* data, std::size_t size, const std::string& path,
                        const ExpectedDepthSize* expected) {
  const std::vector<std::uint8_t> file = WithoutColourSpace(data, size);
  PngImage png;
  png_image& image = png.image;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    throw Error(CannotReadDepth(path, image.message));
  if (expected && (image.width != static_cast<png_uint_32>(expected->Width) ||
                   image.height != static_cast<png_uint_32>(expected->Height)))
    throw Error(DepthSizeMessage(path, image.width, image.height, *expected));
  CheckPictureSize(image.width, image.height, "Depth map");

  // Each file is read at its own depth: converting between 8 and 16 bits would pass the values
  // through libpng's gamma handling, and depth values are distances, not light.
  const bool sixteen = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = sixteen ? (colour ? PNG_FORMAT_LINEAR_RGB : PNG_FORMAT_LINEAR_Y)
                         : (colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY);
  const std::size_t channels = colour ? 3 : 1;
  const std::size_t count = std::size_t{image.width} * image.height;
  DepthMap depth;
  depth.Width = static_cast<std::int32_t>(image.width);
  depth.Height = static_cast<std::int32_t>(image.height);
  depth.Max = sixteen ? 65535 : 255;
  depth.Values.resize(count);

  // Transparent parts count as on black, as far away as can be.
  const png_color black{0, 0, 0};
  const auto finish = [&](void* buffer) {
    if (!png_image_finish_read(&image, &black, buffer, 0, nullptr))
      throw Error(CannotReadDepth(path, image.message));
  };
  if (sixteen && !colour) {
    finish(depth.Values.data());
  } else if (sixteen) {
    std::vector<std::uint16_t> rgb(count * channels);
    finish(rgb.data());
    for (std::size_t i = 0; i < count; ++i)
      depth.Values[i] = Luminance(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  } else {
    std::vector<std::uint8_t> bytes(count * channels);
    finish(bytes.data());
    for (std::size_t i = 0; i < count; ++i)
      depth.Values[i] = colour ? Luminance(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]) : bytes[i];
  }
  return depth;
}

DepthMap LoadDepthMapFile(const std::string& path, const ExpectedDepthSize* expected) {
  const FileBytes bytes = ReadWholeFile(path);
  if (IsPngData(bytes.data(), bytes.size()))
    return DecodePngDepth(bytes.data(), bytes.size(), path, expected);
  Picture picture;
  LoadPhotoFile(path, picture);
  return DepthFromPicture(picture);
}

std::optional<DepthMap> LoadStoredDepthMap(const std::string& photoPath, const ExpectedDepthSize* expected) {
  // One view of a multi-picture file or a quilt has no depth image of its own: a HEIF picture's
  // depth image belongs to the whole picture.
  struct stat st;
  if (ParsePhotoViewName(photoPath) && ::stat(photoPath.c_str(), &st) != 0) return std::nullopt;
  const FileBytes bytes = ReadWholeFile(photoPath);
  if (!LooksLikeHeif(bytes.data(), bytes.size())) return std::nullopt;
  const auto checkSize = [&](std::int32_t w, std::int32_t h) {
    if (expected && (w != expected->Width || h != expected->Height))
      throw Error("The depth image stored in the photo is " + std::to_string(w) + " x " + std::to_string(h) +
                  " pixels, but the photo is " + std::to_string(expected->Width) + " x " +
                  std::to_string(expected->Height) +
                  ": they must be the same size (scale it to the photo's size and give it as a depth map "
                  "file of its own)");
  };
  std::optional<StoredDepth> stored = DecodeHeifDepth(bytes.data(), bytes.size(), checkSize);
  if (!stored) return std::nullopt;
  DepthMap depth;
  depth.Width = stored->Width;
  depth.Height = stored->Height;
  depth.Max = stored->Max;
  depth.Values = std::move(stored->Values);
  return depth;
}

}  // namespace vyrn
