/*
 * Builds PNG, MPO and GIF files and EXIF-tagged JPEGs in memory, each returned as a string of
 * bytes. The overloads of EncodePng that take a picture turn its pixels into a PngImage of
 * samples, and the one that takes a PngImage packs those into byte rows for libpng, which appends
 * to a string. The PNG header, PNG chunk, EXIF and MPO functions splice hand-made bytes into
 * finished files at fixed offsets, so their input must begin as such a file normally does.
 * Failures reported by libpng and giflib become exceptions.
 */
#include "tests/support/PictureEncoders.h"

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

namespace vyrn::test {

namespace {

// libpng's write callback. The io pointer is the output string handed to png_set_write_fn, so the
// file grows in memory.
void AppendBytes(png_structp png, png_bytep data, std::size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
// A string needs no flushing, but a null callback would select libpng's own, which takes the io
// pointer for a FILE*.
void NoFlush(png_structp) {}

// Samples per pixel for a PNG colour type. A palette index counts as one sample, and a type not
// listed, 6 included, counts as four.
int Channels(int colorType) {
  switch (colorType) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

// libpng longjmps out of a failed write; the rows live in the caller's frame.
bool WritePng(const PngImage& image, std::vector<png_bytep>& rows, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return false;
  // setjmp gives 0 on the direct pass. An error in a later libpng call jumps back here with a
  // nonzero value, and the caller learns of it through false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_check_for_invalid_index(png, 0);  // samples may point past a short palette on purpose
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
               image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& c : image.palette) palette.push_back({c[0], c[1], c[2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_color_16 trans{};
  if (image.transparent) {
    // The single value serves grey and colour files alike: libpng reads the field that fits the
    // colour type, and grey uses the first element.
    trans.gray = (*image.transparent)[0];
    trans.red = (*image.transparent)[0], trans.green = (*image.transparent)[1], trans.blue = (*image.transparent)[2];
  }
  if (!image.paletteAlpha.empty() || image.transparent)
    png_set_tRNS(png, info, image.paletteAlpha.empty() ? nullptr : image.paletteAlpha.data(),
                 static_cast<int>(image.paletteAlpha.size()), image.transparent ? &trans : nullptr);
  // This writes the chunks set so far, so the header, palette and transparency have to be set
  // before it.
  png_write_info(png, info);
  // The rows hold one sample a byte even at depths below 8. Packing makes libpng squeeze them: at
  // depth 1, eight bytes of a row become one.
  if (image.bitDepth < 8) png_set_packing(png);
  // png_write_image runs the interlace passes itself, so the rows are given once, in plain order,
  // for both kinds of file.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string EncodePng(const PngImage& image) {
  const int channels = Channels(image.colorType);
  const std::size_t perRow = static_cast<std::size_t>(image.width) * channels;
  // Checked before the rows are cut out of the samples, which would otherwise be read past their
  // end. A 2 x 2 RGB image needs 2 * 3 * 2 = 12 samples.
  if (image.samples.size() != perRow * image.height) throw std::invalid_argument("EncodePng: sample count");
  const int bytesPerSample = image.bitDepth == 16 ? 2 : 1;
  // `rows` points into these buffers, so they stay alive until WritePng returns, and each one gets
  // its final size before its address is taken.
  std::vector<std::vector<png_byte>> rowBytes(static_cast<std::size_t>(image.height));
  std::vector<png_bytep> rows;
  for (int y = 0; y < image.height; ++y) {
    auto& row = rowBytes[y];
    row.resize(perRow * bytesPerSample);
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t v = image.samples[y * perRow + i];
      // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
      if (bytesPerSample == 2)
        row[2 * i] = static_cast<png_byte>(v >> 8), row[2 * i + 1] = static_cast<png_byte>(v);
      else
        row[i] = static_cast<png_byte>(v);
    }
    rows.push_back(row.data());
  }
  std::string out;
  if (!WritePng(image, rows, out)) throw std::runtime_error("libpng could not write the sample");
  return out;
}

// The pixels are stored blue, green, red, so counting the channel down from 2 gives the red,
// green, blue order of colour type 2, the default of PngImage.
std::string EncodePng(const Picture& picture, bool sixteen, bool interlaced) {
  PngImage image;
  image.width = picture.Width();
  image.height = picture.Height();
  image.bitDepth = sixteen ? 16 : 8;
  image.interlaced = interlaced;
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x)
      for (int c = 2; c >= 0; --c) {
        const std::uint16_t v = picture.Row(y)[3 * x + c];
        // 257 stretches 0 to 255 over 0 to 65535 by repeating the byte: 128 (0x80) becomes 32896
        // (0x8080), so its high byte is still the old value.
        image.samples.push_back(sixteen ? static_cast<std::uint16_t>(v * 257) : v);
      }
  return EncodePng(image);
}

// The layout fixes depth and colour type; the samples are then collected pixel by pixel and go
// through the PngImage overload.
std::string EncodePng(const Picture& picture, PngLayout layout, bool interlaced) {
  PngImage image;
  image.width = picture.Width();
  image.height = picture.Height();
  image.interlaced = interlaced;
  const bool sixteen = layout == PngLayout::kRgb16 || layout == PngLayout::kGrey16 || layout == PngLayout::kRgba16;
  image.bitDepth = sixteen ? 16 : 8;
  const std::uint16_t scale = sixteen ? 257 : 1;
  const std::uint16_t opaque = sixteen ? 65535 : 255;
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const std::uint8_t* px = picture.Row(y) + 3 * x;
      const std::array<std::uint8_t, 3> rgb{px[2], px[1], px[0]};
      switch (layout) {
        case PngLayout::kRgb8:
        case PngLayout::kRgb16:
        case PngLayout::kRgba8:
        case PngLayout::kRgba16:
          image.colorType = layout == PngLayout::kRgba8 || layout == PngLayout::kRgba16 ? 6 : 2;
          for (std::uint8_t v : rgb) image.samples.push_back(static_cast<std::uint16_t>(v * scale));
          if (image.colorType == 6) image.samples.push_back(opaque);
          break;
        case PngLayout::kGrey8:
        case PngLayout::kGrey16:
        case PngLayout::kGreyAlpha8:
          if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) throw std::invalid_argument("EncodePng: not grey");
          image.colorType = layout == PngLayout::kGreyAlpha8 ? 4 : 0;
          image.samples.push_back(static_cast<std::uint16_t>(rgb[0] * scale));
          if (image.colorType == 4) image.samples.push_back(opaque);
          break;
        case PngLayout::kPalette8: {
          image.colorType = 3;
          // Palette entries are numbered in the order their colours first appear, found by a
          // linear search. The 257th distinct colour throws, as an 8-bit index cannot reach it.
          auto at = std::find(image.palette.begin(), image.palette.end(), rgb);
          if (at == image.palette.end()) {
            if (image.palette.size() == 256) throw std::invalid_argument("EncodePng: too many colours");
            // The insertion can move the palette's storage, so `at` is taken anew from its result
            // before the index is worked out.
            at = image.palette.insert(image.palette.end(), rgb);
          }
          image.samples.push_back(static_cast<std::uint16_t>(at - image.palette.begin()));
          break;
        }
      }
    }
  return EncodePng(image);
}

namespace {

// Four bytes, highest first, as PNG wants its integers: 13 becomes 00 00 00 0D.
std::string BigEndian(std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A whole chunk: length, type and data, the CRC of type and data.
std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  // The length counts the data alone, without the type and the CRC.
  return BigEndian(static_cast<std::uint32_t>(data.size())) + body + BigEndian(crc);
}

}  // namespace

std::string PngWithHeader(const std::string& png, std::uint32_t width, std::uint32_t height, int bitDepth,
                          int colorType) {
  // Signature (8 bytes), then IHDR: length 13, "IHDR", the fields, the CRC of type and fields.
  std::string out = png;
  // Bytes 8 to 32 are the old header chunk: 4 of length, 17 of type and fields, 4 of CRC. The new
  // one is just as long, so what follows keeps its place. The three zeros are compression, filter
  // and interlace, so the new header also claims a file that is not interlaced.
  return out.replace(8, 4 + 17 + 4,
                     PngChunk("IHDR", BigEndian(width) + BigEndian(height) +
                                          std::string{char(bitDepth), char(colorType), 0, 0, 0}));
}

std::string PngWithChunk(const std::string& png, const std::string& type, const std::string& data) {
  std::string out = png;
  // 8 + 25 = 33 is the first byte after the header chunk, so the new chunk comes before the
  // palette and the picture data.
  return out.insert(8 + 4 + 17 + 4, PngChunk(type, data));
}

std::string WithExifOrientation(const std::string& jpeg, int orientation, bool bigEndian) {
  // The TIFF header: byte order mark, the number 42 (an asterisk), and 8 as the offset of the
  // first directory. The explicit lengths keep the zero bytes, at which a plain literal would end.
  std::string tiff = bigEndian ? std::string("MM\0*\0\0\0\x08", 8) : std::string("II*\0\x08\0\0\0", 8);
  const auto u16 = [&](unsigned v) {
    return bigEndian ? std::string{char(v >> 8), char(v & 255)} : std::string{char(v & 255), char(v >> 8)};
  };
  const auto u32 = [&](unsigned v) { return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16); };
  // Two entries, the orientation second, so that the directory is walked.
  tiff += u16(2) + u16(0x010F) + u16(2) + u32(1) + std::string(4, '\0');
  // Type 3 is a 16-bit value. It sits in the first half of the four-byte value field, in either
  // byte order, and the second half is padding. The last zero says that no directory follows.
  tiff += u16(0x0112) + u16(3) + u32(1) + u16(static_cast<unsigned>(orientation)) + u16(0) + u32(0);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // The length field counts itself but not the marker: 6 bytes of "Exif", 8 of header, 2 + 24 + 4
  // of directory make 44, so it holds 46.
  const std::size_t length = body.size() + 2;
  return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 255) + body + jpeg.substr(2);
}

// Needs at least one stream, and `types` either empty or as long as `jpegs`, since both are
// indexed unchecked. Sizes and offsets are worked out first because the index, which comes near
// the start of the file, has to state them.
std::string MakeMpo(const std::vector<std::string>& jpegs, std::vector<std::uint32_t> types, bool bigEndian) {
  const std::size_t n = jpegs.size();
  if (types.empty()) {
    types.assign(n, 0x020002);
    types[0] |= 0x20000000;  // representative image
  }
  const auto put16 = [&](std::string& s, std::uint32_t v) {
    s += bigEndian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
  };
  const auto put32 = [&](std::string& s, std::uint32_t v) {
    if (bigEndian) {
      put16(s, v >> 16), put16(s, v & 0xFFFF);
    } else {
      put16(s, v & 0xFFFF), put16(s, v >> 16);
    }
  };
  // TIFF header, an IFD of three tags (version, image count, entries), then the entries.
  const std::uint32_t entriesAt = 8 + 2 + 3 * 12 + 4;
  // With two images the entries begin at 50 and the segment takes 2 + 2 + 4 + 50 + 32 = 90 bytes.
  const std::size_t segmentBytes = 2 + 2 + 4 + entriesAt + 16 * n;  // marker, length, "MPF\0", body
  const std::size_t tiffAt = 2 + 2 + 2 + 4;                          // SOI, marker, length, "MPF\0"
  std::vector<std::size_t> starts{0};
  // The first stream grows by the index segment, which moves the later ones back. With a first
  // stream of 1000 bytes and two images, the second starts at 1090.
  std::size_t end = jpegs[0].size() + segmentBytes;
  for (std::size_t k = 1; k < n; ++k) starts.push_back(end), end += jpegs[k].size();
  std::string body = bigEndian ? "MM" : "II";
  put16(body, 42);
  put32(body, 8);
  put16(body, 3);
  // Four bytes fit into the value field, so the version stands there itself, without an offset.
  put16(body, 0xB000), put16(body, 7), put32(body, 4), body += "0100";
  put16(body, 0xB001), put16(body, 4), put32(body, 1), put32(body, static_cast<std::uint32_t>(n));
  // The entries take 16 bytes an image and do not fit into the value field, so it holds their
  // offset from the TIFF header.
  put16(body, 0xB002), put16(body, 7), put32(body, static_cast<std::uint32_t>(16 * n)), put32(body, entriesAt);
  put32(body, 0);
  for (std::size_t k = 0; k < n; ++k) {
    put32(body, types[k]);
    // The first image's size includes the inserted segment; the later streams keep their own.
    put32(body, static_cast<std::uint32_t>(k == 0 ? jpegs[0].size() + segmentBytes : jpegs[k].size()));
    // Offsets count from the TIFF header, not from the start of the file: a second image at 1090
    // is stated as 1080. The first image is given as 0.
    put32(body, static_cast<std::uint32_t>(k == 0 ? 0 : starts[k] - tiffAt));
    put16(body, 0), put16(body, 0);
  }
  // The segment length leaves out the marker and is written high byte first whatever the index's
  // byte order, as JPEG demands.
  const std::size_t length = segmentBytes - 2;
  std::string file = jpegs[0].substr(0, 2) + "\xFF\xE2" + std::string{char(length >> 8), char(length)} +
                     std::string("MPF\0", 4) + body + jpegs[0].substr(2);
  for (std::size_t k = 1; k < n; ++k) file += jpegs[k];
  return file;
}


std::string Gif(const GifSpec& spec) {
  std::string out;
  // giflib's write callback: UserData is the string given to EGifOpen, and returning `n` reports
  // that everything was written.
  const auto write = [](GifFileType* gif, const GifByteType* bytes, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), n);
    return n;
  };
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write, &err);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  std::vector<GifColorType> colors;
  for (const auto& c : spec.globalColors) colors.push_back({c[0], c[1], c[2]});
  // A GIF colour table has a power of two of entries, at least two. Five colours need 3 bits, so
  // the table is padded with black to 8.
  int bits = 1;
  while ((1 << bits) < static_cast<int>(colors.size())) ++bits;
  colors.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  // Selects GIF89a, which the graphics control extension belongs to. The screen descriptor call
  // writes the version, so this comes first.
  EGifSetGifVersion(gif, true);
  // From here `ok` short-circuits: after a failure the later writes are skipped, but the close and
  // the free below still run.
  bool ok = EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, bits, spec.background, map) == GIF_OK;
  // The control block applies to the image that follows it, so it is written before the image
  // descriptor.
  if (spec.transparent >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, spec.transparent};
    GifByteType ext[4];
    const std::size_t len = EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlace, nullptr) == GIF_OK;
  // Interlaced frames are written in pass order.
  std::vector<int> order;
  if (spec.interlace) {
    // The passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2. Ten rows come out as 0, 8,
    // 4, 2, 6, 1, 3, 5, 7, 9; three rows as 0, 2, 1.
    for (int start : {0, 4, 2, 1})
      for (int r = start; r < spec.height; r += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2) order.push_back(r);
  } else {
    for (int r = 0; r < spec.height; ++r) order.push_back(r);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(spec.width));
  for (int r : order) {
    // giflib wants a writable line, so each row is copied out of the constant spec. `indices` must
    // hold width x height values; the count is not checked.
    std::copy_n(spec.indices.begin() + static_cast<std::ptrdiff_t>(r) * spec.width, spec.width, line.begin());
    ok = ok && EGifPutLine(gif, line.data(), spec.width) == GIF_OK;
  }
  // The close stands before `ok` in the condition so that it runs after a failure too, and
  // releases giflib's state.
  ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("GIF encoding failed");
  return out;
}

}  // namespace vyrn::test
