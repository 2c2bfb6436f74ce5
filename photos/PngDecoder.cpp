// PNG decoding through libpng, row by row.
//
// libpng reports a fatal error by calling the error function, which must not return; it
// longjmps back into RunDecoder, the one function that holds the setjmp. Nothing with a
// destructor lives in that function's frame: the picture and the row buffers belong to the
// PngRun of the caller, and the failure becomes vyrn::Error only after RunDecoder has returned.
//
// libpng expands every colour type to RGB or RGBA of 8 or 16 bits (palette and grey widened, a
// tRNS chunk turned into alpha); the rows are then composited over black and brought to 8 bits
// here: out = round(c * a / max), exact in integers (the divisors 255 and 65535 * 257 are odd, so
// no value lies halfway). Gamma, colour profiles and the background chunk are not applied: the
// stored values are the picture, as for BMP and JPEG files.
//
// Interlaced files are read pass by pass without libpng's deinterlacing, each pass's pixels
// written straight to their places, so no buffer wider than 3 bytes a pixel is ever held.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "common/Error.h"
#include "photos/Decoders.h"

namespace vyrn {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngRun {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t used = 0;  // bytes handed to libpng so far
  std::int64_t maxBytes = kMaxPictureBytes;
  PictureRowSink* sink = nullptr;  // rows handed over instead of kept
  bool streaming = false;          // rows go to the sink as they are read (not interlaced)

  // The part of the picture that is made: all of it for a whole decode, the sink's band otherwise.
  PictureRowSink::Band band;
  Picture picture;                // the band's pixels, unless rows go straight to the sink
  std::vector<std::uint8_t> raw;  // one row as libpng delivers it, at most 8 bytes a pixel
  std::vector<std::uint8_t> bgr;  // one band row for the sink
  bool truncated = false;
  char message[200] = {};  // libpng's text of a fatal error
  std::string refusal;     // why Prepare would not go on
};

enum class Outcome { kDone, kLibraryError, kRefused };

void OnError(png_structp png, png_const_charp text) {
  auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
  std::snprintf(run->message, sizeof run->message, "%s", text ? text : "");
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, std::size_t count) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  if (run->size - run->used < count) {
    run->truncated = true;
    png_error(png, "truncated");
  }
  std::memcpy(out, run->data + run->used, count);
  run->used += count;
}

// Called after the header has been read and before libpng allocates anything sized from the
// picture: checks the size, settles the band and makes the buffers. Never throws; a refusal is
// left in run.refusal.
bool Prepare(PngRun& run, png_uint_32 w, png_uint_32 h, bool interlaced) noexcept {
  try {
    CheckDecodedSize(w, h, run.maxBytes, "PNG image");
    const auto width = static_cast<std::int32_t>(w), height = static_cast<std::int32_t>(h);
    run.band = run.sink ? ClipBand(run.sink->Size(width, height), width, height)
                        : PictureRowSink::Band{0, 0, width, height};
    run.raw.assign(static_cast<std::size_t>(w) * 8, 0);
    // Passes of an interlaced file fill the band in any order, so it is held whole; otherwise
    // rows for the sink go out one at a time.
    run.streaming = run.sink && !interlaced;
    if (run.streaming)
      run.bgr.assign(static_cast<std::size_t>(run.band.width) * 3, 0);
    else
      run.picture.Reset(run.band.width, run.band.height);
    return true;
  } catch (const std::exception& e) {
    run.refusal = e.what();
  }
  return false;
}

// Pixels `first` to `last` (exclusive) of a delivered row, `channels` (3 or 4) samples of 8 or
// 16 bits each, composited over black and written as blue-green-red from `out` on, `step`
// pixels apart.
void ToBgr(const std::uint8_t* in, int channels, bool sixteen, std::int64_t first, std::int64_t last,
           std::uint8_t* out, std::int64_t step) {
  const std::size_t bytes = static_cast<std::size_t>(channels) * (sixteen ? 2 : 1);
  in += static_cast<std::size_t>(first) * bytes;
  for (std::int64_t i = first; i < last; ++i, in += bytes, out += 3 * step) {
    if (!sixteen) {
      if (channels == 3) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
        continue;
      }
      const unsigned a = in[3];
      for (int c = 0; c < 3; ++c) out[2 - c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
      continue;
    }
    constexpr std::uint64_t kDivisor = 65535ull * 257;
    const std::uint64_t a = channels == 4 ? (std::uint64_t{in[6]} << 8 | in[7]) : 65535;
    for (int c = 0; c < 3; ++c) {
      const std::uint64_t v = std::uint64_t{in[2 * c]} << 8 | in[2 * c + 1];
      out[2 - c] = static_cast<std::uint8_t>((2 * v * a + kDivisor) / (2 * kDivisor));
    }
  }
}

Outcome RunDecoder(PngRun* run) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, run, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(run->message, sizeof run->message, "out of memory");
    return Outcome::kLibraryError;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(run->message, sizeof run->message, "out of memory");
    return Outcome::kLibraryError;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kLibraryError;
  }
  png_set_read_fn(png, run, ReadBytes);
  // Only the chunks that make the pixels are read (header, palette, transparency, data); every
  // other chunk is skipped unread, whatever length it claims. Damage the library can step over
  // is stepped over; the size check below speaks for large pictures.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_benign_errors(png, 1);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);

  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!Prepare(*run, w, h, interlaced)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kRefused;
  }

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const bool sixteen = png_get_bit_depth(png, info) == 16;

  const std::int64_t x0 = run->band.left, x1 = x0 + run->band.width;
  const std::int64_t y0 = run->band.top, y1 = y0 + run->band.height;
  const int passes = interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // Pass pixel i of pass row r lies at (startX + i * stepX, startY + r * stepY).
    const std::int64_t startX = interlaced ? PNG_PASS_START_COL(pass) : 0;
    const std::int64_t startY = interlaced ? PNG_PASS_START_ROW(pass) : 0;
    const std::int64_t stepX = interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
    const std::int64_t stepY = interlaced ? PNG_PASS_ROW_OFFSET(pass) : 1;
    const std::int64_t columns = interlaced ? PNG_PASS_COLS(w, pass) : w;
    const std::int64_t rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
    if (columns == 0 || rows == 0) continue;  // libpng skips empty passes too
    // The pass pixels that fall inside the band's columns.
    const std::int64_t first = std::clamp<std::int64_t>((x0 - startX + stepX - 1) / stepX, 0, columns);
    const std::int64_t last = std::clamp<std::int64_t>((x1 - startX + stepX - 1) / stepX, first, columns);
    for (std::int64_t r = 0; r < rows; ++r) {
      png_read_row(png, run->raw.data(), nullptr);
      const std::int64_t y = startY + r * stepY;
      if (y < y0 || y >= y1 || first == last) continue;
      std::uint8_t* out =
          run->streaming ? run->bgr.data() : run->picture.Row(static_cast<std::int32_t>(y - y0));
      ToBgr(run->raw.data(), channels, sixteen, first, last, out + 3 * (startX + first * stepX - x0), stepX);
      if (run->streaming) run->sink->Row(static_cast<std::int32_t>(y), run->bgr.data());
    }
  }
  // The chunks after the picture data (text, time, the end marker) are not read: a file cut short
  // after its last row still gives its whole picture.
  png_destroy_read_struct(&png, &info, nullptr);
  return Outcome::kDone;
}

void Finish(PngRun& run) {
  switch (RunDecoder(&run)) {
    case Outcome::kDone:
      return;
    case Outcome::kLibraryError:
      throw Error(run.truncated ? std::string("PNG image is truncated")
                                : std::string("PNG error: ") + run.message);
    case Outcome::kRefused:
      break;
  }
  throw Error(run.refusal);
}

}  // namespace

bool LooksLikePng(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

Picture DecodePng(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  PngRun run;
  run.data = data;
  run.size = size;
  run.maxBytes = maxBytes;
  Finish(run);
  return std::move(run.picture);
}

void DecodePngRows(const std::uint8_t* data, std::size_t size, PictureRowSink& sink, std::int64_t maxBytes) {
  PngRun run;
  run.data = data;
  run.size = size;
  run.maxBytes = maxBytes;
  run.sink = &sink;
  Finish(run);
  if (run.streaming) return;
  // An interlaced file's band, complete only once the last pass is in.
  for (std::int32_t y = 0; y < run.band.height; ++y) sink.Row(run.band.top + y, run.picture.Row(y));
}

}  // namespace vyrn
