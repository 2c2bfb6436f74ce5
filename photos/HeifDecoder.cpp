// HEIF files (HEIC from phones, AVIF) through libheif: the primary image, colour-converted by
// libheif to 8-bit RGB. libheif decodes a whole image at once, so a merge holds one such photo
// whole while it takes its strip. libheif calls no callback and never jumps: its C interface
// returns every failure, so plain owners release what it made.
//
// libheif is loaded on the first HEIF file a process decodes, not when the program starts: with
// its codecs it is most of the libraries the programs would otherwise load, and its codecs' set-up
// at load time would cost every run, most of which never see a HEIF photo. Its header still gives
// the types and the signature of every function taken from it.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <libheif/heif.h>

#include "common/Error.h"
#include "photos/Decoders.h"

namespace vyrn {

namespace {

// Every libheif function this file calls, named without the "heif_" of its exported name, each as a
// pointer of the type its header declares.
#define VYRN_LIBHEIF_FUNCTIONS(X)                     \
  X(init)                                             \
  X(context_alloc)                                    \
  X(context_free)                                     \
  X(context_set_maximum_image_size_limit)             \
  X(context_read_from_memory_without_copy)            \
  X(context_get_primary_image_handle)                 \
  X(image_handle_release)                             \
  X(image_handle_get_width)                           \
  X(image_handle_get_height)                          \
  X(image_handle_has_alpha_channel)                   \
  X(image_handle_has_depth_image)                     \
  X(image_handle_get_list_of_depth_image_IDs)         \
  X(image_handle_get_depth_image_handle)              \
  X(image_handle_get_depth_image_representation_info) \
  X(depth_representation_info_free)                   \
  X(decoding_options_alloc)                           \
  X(decoding_options_free)                            \
  X(decode_image)                                     \
  X(image_release)                                    \
  X(image_get_width)                                  \
  X(image_get_height)                                 \
  X(image_get_bits_per_pixel_range)                   \
  X(image_is_premultiplied_alpha)                     \
  X(image_get_plane_readonly)

struct Libheif {
#define VYRN_LIBHEIF_POINTER(name) decltype(&::heif_##name) name = nullptr;
  VYRN_LIBHEIF_FUNCTIONS(VYRN_LIBHEIF_POINTER)
#undef VYRN_LIBHEIF_POINTER
};

// The file name the first decode looks for; tests point it elsewhere.
std::atomic<const char*> libheifName{"libheif.so.1"};

// The outcome of loading libheif, the same for every caller: its functions, or why there are none.
struct LibheifLoad {
  Libheif functions;
  std::string failure;
};

// The function `name` of the loaded library into `slot`; false, with the failure, when the library
// has no such function (an older libheif).
template <typename Function>
bool Resolve(void* library, const char* name, Function& slot, std::string& failure) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (slot != nullptr) return true;
  const char* why = dlerror();
  failure = std::string("HEIF error: the installed HEIF support is too old (") + (why ? why : name) + ")";
  return false;
}

LibheifLoad LoadLibheif(const char* name) {
  LibheifLoad load;
  // Never closed: libheif stays loaded and initialised until the process ends, as it was when the
  // programs linked it.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    load.failure = std::string("HEIF error: HEIF support is not installed (") + (why ? why : name) + ")";
    return load;
  }
  Libheif& f = load.functions;
#define VYRN_LIBHEIF_RESOLVE(name) &&Resolve(library, "heif_" #name, f.name, load.failure)
  const bool complete = true VYRN_LIBHEIF_FUNCTIONS(VYRN_LIBHEIF_RESOLVE);
#undef VYRN_LIBHEIF_RESOLVE
  if (!complete) {
    f = Libheif{};
    dlclose(library);
    return load;
  }
  // libheif sets up its codecs once per process, before any other call. Its result is not
  // checked: a file that no codec it has can decode says so when it is decoded.
  (void)f.init(nullptr);
  return load;
}

// libheif's functions, loaded and initialised on the first call of the process; photos decode on
// several threads at once, so the first load happens once, before any of them goes on. Throws
// the same Error on every call when libheif or one of its functions is missing.
const Libheif& Heif() {
  static std::once_flag once;
  static LibheifLoad load;
  std::call_once(once, [] { load = LoadLibheif(libheifName.load()); });
  if (!load.failure.empty()) throw Error(load.failure);
  return load.functions;
}

// Brands of the ISO base media file format that announce HEIF content: image and sequence
// brands of HEVC, the general image brands, AVIF.
constexpr const char* kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                       "hevs", "mif1", "msf1", "mif2", "avif", "avis"};

bool IsHeifBrand(const std::uint8_t* p) {
  for (const char* brand : kHeifBrands)
    if (std::memcmp(p, brand, 4) == 0) return true;
  return false;
}

// Owners of what libheif made: libheif is loaded by then, so Heif() cannot throw here.
struct ContextFree {
  void operator()(heif_context* c) const { Heif().context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { Heif().image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { Heif().image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { Heif().decoding_options_free(o); }
};

[[noreturn]] void Fail(const heif_error& err) {
  if (err.code == heif_error_Unsupported_feature && err.subcode == heif_suberror_Unsupported_codec)
    throw Error("HEIF image: libheif on this system has no decoder for the compression of this file");
  std::string text = err.message ? err.message : "unknown";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  throw Error("HEIF error: " + text);
}

}  // namespace

void SetLibheifNameForTesting(const char* name) { libheifName.store(name); }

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
  parsed.context.reset(Heif().context_alloc());
  if (!parsed.context) throw Error("HEIF error: out of memory");
  Heif().context_set_maximum_image_size_limit(parsed.context.get(), static_cast<int>(limit));
  heif_error err = Heif().context_read_from_memory_without_copy(parsed.context.get(), data, size, nullptr);
  if (err.code != heif_error_Ok) Fail(err);
  heif_image_handle* handle = nullptr;
  err = Heif().context_get_primary_image_handle(parsed.context.get(), &handle);
  parsed.handle.reset(handle);
  if (err.code != heif_error_Ok) Fail(err);
  return parsed;
}

// What libheif decodes may be larger than the size the file states (a tiled image names its
// output size again, and coded images are padded), and libheif allocates it before decoding.
// Its limit on either side bounds that: first a square of twice the bytes a picture may take,
// then, once the stated sizes are known and checked, the largest of those sides with room for
// the padding.
std::int64_t FirstSideLimit(std::int64_t maxBytes) {
  return std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::sqrt(static_cast<double>(std::max<std::int64_t>(maxBytes, 0)) * 2 / 3)),
      1024, kMaxPictureSide);
}
std::int64_t PaddedSideLimit(std::int64_t side) { return std::max<std::int64_t>(side + 64, 1024); }

int LargerSide(const heif_image_handle* handle) {
  return std::max(Heif().image_handle_get_width(handle), Heif().image_handle_get_height(handle));
}

using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

// The first depth image of the primary image, with its item ID; none when it has none.
Handle DepthImageOf(const Parsed& parsed, heif_item_id& id) {
  if (!Heif().image_handle_has_depth_image(parsed.handle.get()) ||
      Heif().image_handle_get_list_of_depth_image_IDs(parsed.handle.get(), &id, 1) != 1)
    return nullptr;
  heif_image_handle* depth = nullptr;
  const heif_error err = Heif().image_handle_get_depth_image_handle(parsed.handle.get(), id, &depth);
  Handle owned(depth);
  if (err.code != heif_error_Ok) Fail(err);
  return owned;
}

// Whether the file says its depth values grow with distance (white far), the opposite of ours.
// Inverse depth and disparity grow towards the viewer like ours; plain depth (Z) grows away from
// it. Without the information the values are taken as ours. The values are used as they are,
// linearly, whatever their kind: the views only need their order.
bool DepthGrowsWithDistance(const heif_image_handle* primary, heif_item_id id) {
  const heif_depth_representation_info* info = nullptr;
  if (!Heif().image_handle_get_depth_image_representation_info(primary, id, &info) || info == nullptr)
    return false;
  const bool z = info->depth_representation_type == heif_depth_representation_type_uniform_Z;
  Heif().depth_representation_info_free(info);
  return z;
}

}  // namespace

Picture DecodeHeif(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  const std::int64_t square = FirstSideLimit(maxBytes);
  Parsed parsed = Parse(data, size, square);
  const int claimedW = Heif().image_handle_get_width(parsed.handle.get());
  const int claimedH = Heif().image_handle_get_height(parsed.handle.get());
  CheckDecodedSize(claimedW, claimedH, maxBytes, "HEIF image");
  const std::int64_t padded = PaddedSideLimit(LargerSide(parsed.handle.get()));
  if (padded < square) parsed = Parse(data, size, padded);

  const std::unique_ptr<heif_decoding_options, OptionsFree> options(Heif().decoding_options_alloc());
  if (!options) throw Error("HEIF error: out of memory");
  options->convert_hdr_to_8bit = 1;
  // An image with alpha is composited over black, the fill outside a photo, as PNG files are:
  // round(c * a / 255) = (c * a + 127) div 255; colours that libheif gives premultiplied already are.
  const bool alpha = Heif().image_handle_has_alpha_channel(parsed.handle.get()) != 0;
  heif_image* rawImage = nullptr;
  const heif_error err =
      Heif().decode_image(parsed.handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  const std::unique_ptr<heif_image, ImageRelease> image(rawImage);
  if (err.code != heif_error_Ok) Fail(err);
  const int w = Heif().image_get_width(image.get(), heif_channel_interleaved);
  const int h = Heif().image_get_height(image.get(), heif_channel_interleaved);
  const int bytes = alpha ? 4 : 3;
  int stride = 0;
  const std::uint8_t* plane = Heif().image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || w < 0 || h < 0 || stride < bytes * w)
    throw Error("HEIF error: the decoded image has no RGB plane");
  CheckDecodedSize(w, h, maxBytes, "HEIF image");
  const bool premultiplied = alpha && Heif().image_is_premultiplied_alpha(image.get()) != 0;

  Picture picture(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = plane + static_cast<std::size_t>(y) * stride;
    std::uint8_t* out = picture.Row(y);
    if (!alpha || premultiplied) {
      for (int x = 0; x < w; ++x, in += bytes, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
      continue;
    }
    for (int x = 0; x < w; ++x, in += 4, out += 3) {
      const unsigned a = in[3];
      for (int c = 0; c < 3; ++c) out[2 - c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
    }
  }
  return picture;
}

std::optional<StoredDepth> DecodeHeifDepth(const std::uint8_t* data, std::size_t size,
                                           const std::function<void(std::int32_t, std::int32_t)>& checkSize,
                                           std::int64_t maxBytes) {
  const std::int64_t square = FirstSideLimit(maxBytes);
  Parsed parsed = Parse(data, size, square);
  heif_item_id id = 0;
  Handle depth = DepthImageOf(parsed, id);
  if (!depth) return std::nullopt;
  const auto check = [&](int w, int h) {
    if (checkSize) checkSize(w, h);
    CheckDecodedSize(w, h, maxBytes, "HEIF depth image");
  };
  check(Heif().image_handle_get_width(depth.get()), Heif().image_handle_get_height(depth.get()));
  const std::int64_t padded =
      PaddedSideLimit(std::max(LargerSide(parsed.handle.get()), LargerSide(depth.get())));
  if (padded < square) {
    parsed = Parse(data, size, padded);
    depth = DepthImageOf(parsed, id);
    if (!depth) throw Error("HEIF error: the depth image cannot be read again");
  }

  // Grey at the image's own bit depth: up to 8 bits one byte a sample, more in 16-bit words.
  heif_image* rawImage = nullptr;
  const heif_error err = Heif().decode_image(depth.get(), &rawImage, heif_colorspace_monochrome,
                                             heif_chroma_monochrome, nullptr);
  const std::unique_ptr<heif_image, ImageRelease> image(rawImage);
  if (err.code != heif_error_Ok) Fail(err);
  const int w = Heif().image_get_width(image.get(), heif_channel_Y);
  const int h = Heif().image_get_height(image.get(), heif_channel_Y);
  const int bits = Heif().image_get_bits_per_pixel_range(image.get(), heif_channel_Y);
  const int bytes = bits > 8 ? 2 : 1;
  int stride = 0;
  const std::uint8_t* plane = Heif().image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
  if (plane == nullptr || w < 0 || h < 0 || bits < 1 || bits > 16 || stride < bytes * w)
    throw Error("HEIF error: the decoded depth image has no grey plane");
  check(w, h);

  StoredDepth out;
  out.Width = w;
  out.Height = h;
  out.Max = (std::uint32_t{1} << bits) - 1;
  out.Values.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const bool turn = DepthGrowsWithDistance(parsed.handle.get(), id);
  std::uint16_t* to = out.Values.data();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < w; ++x) {
      std::uint16_t v = 0;
      if (bytes == 2) {
        std::memcpy(&v, row + 2 * x, 2);
      } else {
        v = row[x];
      }
      v = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, out.Max));
      *to++ = static_cast<std::uint16_t>(turn ? out.Max - v : v);
    }
  }
  return out;
}

}  // namespace vyrn
