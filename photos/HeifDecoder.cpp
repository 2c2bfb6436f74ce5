// HEIF files (HEIC from phones, AVIF) through libheif: the primary image, colour-converted by
// libheif to 8-bit RGB. libheif decodes a whole image at once, so a merge holds one such photo
// whole while it takes its strip. libheif calls no callback and never jumps: its C interface
// returns every failure, so plain owners release what it made.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <libheif/heif.h>

#include "common/Error.h"
#include "photos/Decoders.h"

namespace vyrn {

namespace {

// Brands of the ISO base media file format that announce HEIF content: image and sequence
// brands of HEVC, the general image brands, AVIF.
constexpr const char* kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                       "hevs", "mif1", "msf1", "mif2", "avif", "avis"};

bool IsHeifBrand(const std::uint8_t* p) {
  for (const char* brand : kHeifBrands)
    if (std::memcmp(p, brand, 4) == 0) return true;
  return false;
}

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

[[noreturn]] void Fail(const heif_error& err) {
  if (err.code == heif_error_Unsupported_feature && err.subcode == heif_suberror_Unsupported_codec)
    throw Error("HEIF image: libheif on this system has no decoder for the compression of this file");
  std::string text = err.message ? err.message : "unknown";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  throw Error("HEIF error: " + text);
}

}  // namespace

bool LooksLikeHeif(const std::uint8_t* data, std::size_t size) {
  // The file begins with its ftyp box: 32-bit size, "ftyp", major brand, minor version, then
  // compatible brands to the end of the box.
  if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  const std::size_t box =
      (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) | (std::size_t{data[2]} << 8) | data[3];
  if (box < 16) return false;
  if (IsHeifBrand(data + 8)) return true;
  for (std::size_t at = 16; at + 4 <= box && at + 4 <= size; at += 4)
    if (IsHeifBrand(data + at)) return true;
  return false;
}

namespace {

// The file read into a fresh context whose limit on either image side is `limit`, with its
// primary image's handle.
struct Parsed {
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleRelease> handle;
};
Parsed Parse(const std::uint8_t* data, std::size_t size, std::int64_t limit) {
  Parsed parsed;
  parsed.context.reset(heif_context_alloc());
  if (!parsed.context) throw Error("HEIF error: out of memory");
  heif_context_set_maximum_image_size_limit(parsed.context.get(), static_cast<int>(limit));
  heif_error err = heif_context_read_from_memory_without_copy(parsed.context.get(), data, size, nullptr);
  if (err.code != heif_error_Ok) Fail(err);
  heif_image_handle* handle = nullptr;
  err = heif_context_get_primary_image_handle(parsed.context.get(), &handle);
  parsed.handle.reset(handle);
  if (err.code != heif_error_Ok) Fail(err);
  return parsed;
}

}  // namespace

Picture DecodeHeif(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  // libheif sets up its codecs once per process; photos decode on several threads at once, so
  // that happens here, under the guard of a function-local static, before any of them starts.
  static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
  (void)initialised;
  // What libheif decodes may be larger than the size the file states (a tiled image names its
  // output size again, and coded images are padded), and libheif allocates it before decoding.
  // Its limit on either side bounds that: first a square of twice the bytes a picture may take,
  // then, once the stated size is known and checked, those sides with room for the padding.
  const std::int64_t square = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::sqrt(static_cast<double>(std::max<std::int64_t>(maxBytes, 0)) * 2 / 3)),
      1024, kMaxPictureSide);
  Parsed parsed = Parse(data, size, square);
  const int claimedW = heif_image_handle_get_width(parsed.handle.get());
  const int claimedH = heif_image_handle_get_height(parsed.handle.get());
  CheckDecodedSize(claimedW, claimedH, maxBytes, "HEIF image");
  const std::int64_t padded = std::max<std::int64_t>(std::max(claimedW, claimedH) + std::int64_t{64}, 1024);
  if (padded < square) parsed = Parse(data, size, padded);

  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  const heif_error err = heif_decode_image(parsed.handle.get(), &rawImage, heif_colorspace_RGB,
                                           heif_chroma_interleaved_RGB, options.get());
  const std::unique_ptr<heif_image, ImageRelease> image(rawImage);
  if (err.code != heif_error_Ok) Fail(err);
  const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || w < 0 || h < 0 || stride < 3 * w)
    throw Error("HEIF error: the decoded image has no RGB plane");
  CheckDecodedSize(w, h, maxBytes, "HEIF image");

  Picture picture(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = plane + static_cast<std::size_t>(y) * stride;
    std::uint8_t* out = picture.Row(y);
    for (int x = 0; x < w; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }
  return picture;
}

}  // namespace vyrn
