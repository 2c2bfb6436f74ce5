// HEIF files (HEIC from phones, AVIF) through libheif: the primary image, colour-converted by
// libheif to 8-bit RGB. libheif decodes a whole image at once, so a merge holds one such photo
// whole while it takes its strip.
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
  throw Error(std::string("HEIF error: ") + (err.message ? err.message : "unknown"));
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

Picture DecodeHeif(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) throw Error("HEIF error: out of memory");
  heif_context_set_maximum_image_size_limit(context.get(), kMaxPictureSide);
  heif_error err = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
  if (err.code != heif_error_Ok) Fail(err);
  heif_image_handle* rawHandle = nullptr;
  err = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  const std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
  if (err.code != heif_error_Ok) Fail(err);
  CheckDecodedSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()),
                   maxBytes, "HEIF image");

  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          options.get());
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
