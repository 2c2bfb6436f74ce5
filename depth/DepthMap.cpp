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

bool DepthFitsPhoto(std::int64_t w, std::int64_t h, const ExpectedDepthSize& expected) {
  if (w == expected.Width && h == expected.Height) return true;
  if (w <= 0 || h <= 0 || expected.Width <= 0 || expected.Height <= 0) return false;
  // Sides below 2^32 and 2^18: no product leaves 64 bits.
  const std::int64_t cross = w * expected.Height - std::int64_t{expected.Width} * h;
  return (cross < 0 ? -cross : cross) * 100 <= std::int64_t{expected.Width} * h;
}

std::string DepthSizeMessage(const std::string& depthName, std::int64_t depthWidth, std::int64_t depthHeight,
                             const ExpectedDepthSize& expected) {
  return "The depth map \"" + depthName + "\" is " + std::to_string(depthWidth) + " x " +
         std::to_string(depthHeight) + " pixels, but the photo \"" + expected.PhotoName + "\" is " +
         std::to_string(expected.Width) + " x " + std::to_string(expected.Height) +
         ": a depth map of another size must have the photo's proportions (within 1 %) to be scaled to it";
}

namespace {

// Where an output column (or row) samples the map: the two source columns and the right one's
// weight out of 2 x the output size.
struct Tap {
  std::size_t lo = 0, hi = 0;
  std::uint64_t weight = 0;
};

std::vector<Tap> Taps(std::int32_t from, std::int32_t to) {
  const std::int64_t d = 2 * std::int64_t{to};
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  for (std::int32_t x = 0; x < to; ++x) {
    const std::int64_t at = (2 * std::int64_t{x} + 1) * from - to;  // the position times d
    Tap& t = taps[static_cast<std::size_t>(x)];
    if (at <= 0) continue;  // left of the first centre
    const std::int64_t lo = at / d;
    if (lo >= from - 1) {  // at or right of the last centre
      t.lo = t.hi = static_cast<std::size_t>(from - 1);
      continue;
    }
    t.lo = static_cast<std::size_t>(lo);
    t.hi = t.lo + 1;
    t.weight = static_cast<std::uint64_t>(at % d);
  }
  return taps;
}

}  // namespace

DepthMap ScaleDepthMap(const DepthMap& depth, std::int32_t w, std::int32_t h) {
  CheckPictureSize(w, h, "Depth map");
  if (depth.Width < 1 || depth.Height < 1) throw Error("Depth map is empty");
  const std::vector<Tap> columns = Taps(depth.Width, w), rows = Taps(depth.Height, h);
  const std::uint64_t d = 2 * std::uint64_t(w), e = 2 * std::uint64_t(h);
  // Values below 2^16 and weights below 2^19 each way: the sum stays below 2^56.
  const std::uint64_t whole = d * e, half = whole / 2;
  DepthMap out;
  out.Width = w;
  out.Height = h;
  out.Max = depth.Max;
  out.Values.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::uint16_t* to = out.Values.data();
  for (const Tap& r : rows) {
    const std::uint16_t* top = depth.Row(static_cast<std::int32_t>(r.lo));
    const std::uint16_t* bottom = depth.Row(static_cast<std::int32_t>(r.hi));
    const std::uint64_t fy = r.weight, gy = e - fy;
    for (const Tap& c : columns) {
      const std::uint64_t fx = c.weight, gx = d - fx;
      const std::uint64_t sum = (top[c.lo] * gx + top[c.hi] * fx) * gy + (bottom[c.lo] * gx + bottom[c.hi] * fx) * fy;
      *to++ = static_cast<std::uint16_t>((sum + half) / whole);
    }
  }
  return out;
}

DepthMap DecodePngDepth(const std::uint8_t* data, std::size_t size, const std::string& path,
                        const ExpectedDepthSize* expected) {
  const std::vector<std::uint8_t> file = WithoutColourSpace(data, size);
  PngImage png;
  png_image& image = png.image;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    throw Error(CannotReadDepth(path, image.message));
  if (expected && !DepthFitsPhoto(image.width, image.height, *expected))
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

namespace {

// The map at the expected size: as it is, scaled, or refused (`refusal` gives the message).
template <typename Refusal>
DepthMap AtPhotoSize(DepthMap depth, const ExpectedDepthSize* expected, const Refusal& refusal) {
  if (!expected || (depth.Width == expected->Width && depth.Height == expected->Height)) return depth;
  if (!DepthFitsPhoto(depth.Width, depth.Height, *expected)) throw Error(refusal(depth.Width, depth.Height));
  return ScaleDepthMap(depth, expected->Width, expected->Height);
}

}  // namespace

DepthMap LoadDepthMapFile(const std::string& path, const ExpectedDepthSize* expected) {
  const FileBytes bytes = ReadWholeFile(path);
  const auto refusal = [&](std::int64_t w, std::int64_t h) { return DepthSizeMessage(path, w, h, *expected); };
  if (IsPngData(bytes.data(), bytes.size()))
    return AtPhotoSize(DecodePngDepth(bytes.data(), bytes.size(), path, expected), expected, refusal);
  Picture picture;
  LoadPhotoFile(path, picture);
  return AtPhotoSize(DepthFromPicture(picture), expected, refusal);
}

std::optional<DepthMap> LoadStoredDepthMap(const std::string& photoPath, const ExpectedDepthSize* expected) {
  // One view of a multi-picture file or a quilt has no depth image of its own: a HEIF picture's
  // depth image belongs to the whole picture.
  struct stat st;
  if (ParsePhotoViewName(photoPath) && ::stat(photoPath.c_str(), &st) != 0) return std::nullopt;
  const FileBytes bytes = ReadWholeFile(photoPath);
  if (!LooksLikeHeif(bytes.data(), bytes.size())) return std::nullopt;
  const auto refusal = [&](std::int64_t w, std::int64_t h) {
    return "The depth image stored in the photo is " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels, but the photo is " + std::to_string(expected->Width) + " x " +
           std::to_string(expected->Height) +
           ": a depth image of another size must have the photo's proportions (within 1 %) to be scaled to it";
  };
  const auto checkSize = [&](std::int32_t w, std::int32_t h) {
    if (expected && !DepthFitsPhoto(w, h, *expected)) throw Error(refusal(w, h));
  };
  std::optional<StoredDepth> stored = DecodeHeifDepth(bytes.data(), bytes.size(), checkSize);
  if (!stored) return std::nullopt;
  DepthMap depth;
  depth.Width = stored->Width;
  depth.Height = stored->Height;
  depth.Max = stored->Max;
  depth.Values = std::move(stored->Values);
  return AtPhotoSize(std::move(depth), expected, refusal);
}

}  // namespace vyrn
