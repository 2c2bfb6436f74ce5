#pragma once
// Picture decoders working on bytes in memory. The file-level operations in PictureLoading.h read
// the whole file and hand its bytes to one of these; the fuzzers call them directly.
//
// Error contract: every failure throws vyrn::Error with the user-facing message; nothing is
// returned half-decoded. Every size taken from the data is checked (CheckPictureSize, and the
// optional maxBytes bound) before anything sized from it is allocated, and no byte outside
// [data, data + size) is ever read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

// Windows BMP: "BM" file header, then a core (12-byte, OS/2 1.x), OS/2 2.x (16 to 64 bytes) or
// Windows (40, 52, 56, 108, 124 bytes) information header. Converted to 24 bits: 1, 2, 4 and
// 8 bits per pixel with a palette (uncompressed, RLE8, RLE4), 16 and 32 bits with the default
// layout or with bit-field masks (alpha is ignored), 24 bits; bottom-up and top-down rows.
// Refused with a message: embedded JPEG or PNG data, OS/2 Huffman and RLE24 compression.
// A zero-length input is an empty 0 x 0 picture. Anything else that does not start with "BM"
// fails with "Bitmap image is not valid".
Picture DecodeBmp(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes);

// JPEG through libjpeg: full size, accurate integer DCT, block smoothing on, the library's
// default upsampling, no colour quantisation. Grayscale is widened to 24 bits, CMYK and YCCK
// (Adobe's inverted CMYK included) are converted to RGB. Library warnings are ignored; a library
// error fails with "JPEG error #<message code>", libjpeg's text as the error's detail.
Picture DecodeJpeg(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes);

// The warnings for the user of the decodes on this thread since the last call ("the file ends
// early; the rest of the picture is grey" for a JPEG whose data runs out), taken away.
std::vector<std::string> TakeDecodeWarnings();

// The rectangle (left, top, width, height) of what DecodeJpeg gives, pixel for pixel, decoding
// only the columns near it, skipping the rows above it and no row below it. The rectangle must lie
// inside the picture.
Picture DecodeJpegRegion(const std::uint8_t* data, std::size_t size, std::int32_t left, std::int32_t top,
                         std::int32_t width, std::int32_t height, std::int64_t maxBytes = kMaxPictureBytes);

// Receives a picture row by row (DecodeJpegRows, VisitPhotoFileRows). Both calls come from inside
// the decoder and must not throw.
class PictureRowSink {
 public:
  struct Band {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
  };
  // The picture's size, once known and checked; answers the rectangle of it to be handed over
  // (clipped to the picture; an empty one hands over nothing).
  virtual Band Size(std::int32_t width, std::int32_t height) noexcept = 0;
  // Row y of the band, top to bottom, each once: the band's width pixels, blue-green-red. The
  // bytes are valid only during the call. Rows that NextRow passed over may be left out.
  virtual void Row(std::int32_t y, const std::uint8_t* pixels) noexcept = 0;
  // The first row from y on that the sink still wants, asked before row y is handed over; any
  // row at or past the band's end when it wants no more. A decoder may leave out the rows in
  // between, and saves their work where it can. Every row, unless a sink says otherwise.
  virtual std::int32_t NextRow(std::int32_t y) noexcept { return y; }
  // The band's columns (from its left, increasing) that the sink reads of every row, when it
  // reads only some of them, asked once the band is known: a source that makes its rows pixel by
  // pixel (an aligned view) may leave the others of a handed-over row unset. Empty: every column.
  virtual std::vector<std::int32_t> ColumnsRead() const { return {}; }

 protected:
  ~PictureRowSink() = default;
};

// The band clipped to a w x h picture; an empty result (nothing to hand over) is all zeros.
PictureRowSink::Band ClipBand(const PictureRowSink::Band& band, std::int32_t w, std::int32_t h);

// The rows of a band of what DecodeJpeg gives, pixel for pixel, without holding the picture, and
// failing exactly when and how DecodeJpeg fails for the same bytes (every marker of the file is
// read and checked as the whole decode reads it, but pixels are made only for the rows the sink
// wants, and the columns far from the band only as far as that needs). Rows handed over before a
// failure are not taken back: the caller drops what it made of them.
void DecodeJpegRows(const std::uint8_t* data, std::size_t size, PictureRowSink& sink,
                    std::int64_t maxBytes = kMaxPictureBytes);

// The rows of a band of what DecodeBmp gives, pixel for pixel, failing exactly when and how
// DecodeBmp fails for the same bytes, before any row is handed over. Uncompressed rows go to the
// sink straight from `data` (24 bits) or converted one at a time; RLE pictures are decoded whole.
void DecodeBmpRows(const std::uint8_t* data, std::size_t size, PictureRowSink& sink,
                   std::int64_t maxBytes = kMaxPictureBytes);

// First frame of a GIF, composed onto the logical screen: the screen is filled with the
// background colour (black when there is no global colour table or the index lies outside it),
// the frame's pixels are drawn where they fall inside the screen, and its transparent pixels
// leave the background. Failures read "GIF error: <giflib's text>" or say what is missing.
Picture DecodeGif(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes);

// PNG through libpng: the file begins with the 8-byte PNG signature. Every standard colour type
// and bit depth (grey 1 to 16 bits, RGB, palette, grey and RGB with alpha, 8 and 16 bits),
// interlaced or not. A palette is looked up, grey widened, a tRNS chunk taken as alpha; alpha is
// composited over black and 16-bit samples rounded to 8 bits. Gamma, colour profiles and the
// background colour chunk are not applied. Damage in ancillary chunks is stepped over; a fatal
// library error fails with "PNG error: <libpng's text>", a file that ends inside the picture data
// with "PNG image is truncated". The chunks after the last row are not read.
bool LooksLikePng(const std::uint8_t* data, std::size_t size);
Picture DecodePng(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes);
// The rows of a band of what DecodePng gives, failing exactly when and how DecodePng fails. A file
// that is not interlaced is read one row at a time; an interlaced one holds the band until its
// last pass is read.
void DecodePngRows(const std::uint8_t* data, std::size_t size, PictureRowSink& sink,
                   std::int64_t maxBytes = kMaxPictureBytes);

// HEIF (HEIC, AVIF) through libheif: the file begins with an ftyp box naming a HEIF brand. The
// primary image, with its rotation and mirroring applied, colour-converted by libheif to 8-bit RGB
// (higher bit depths reduced); an alpha channel is composited over black as for PNG. Library failures read "HEIF error: <libheif's
// text>"; a codec the system's libheif cannot decode says so. libheif is loaded on the first HEIF
// file the process decodes; where it is missing, or lacks a function, every HEIF decode fails with
// "HEIF error: HEIF support is not installed (<the loader's text>)", or "HEIF error: the installed
// HEIF support is too old (<the loader's text>)", and the other kinds of photo are unaffected.
bool LooksLikeHeif(const std::uint8_t* data, std::size_t size);
Picture DecodeHeif(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes);

// The depth image that a HEIF file stores with its primary image (an auxiliary image of depth
// type, as phones store with portrait photos): one value a pixel at the image's own bit depth,
// 0 farthest and Max = 2^bits - 1 nearest. Where the file says its values grow with distance,
// they are turned round so that the larger value is always the nearer.
struct StoredDepth {
  std::int32_t Width = 0, Height = 0;
  std::uint32_t Max = 255;
  std::vector<std::uint16_t> Values;  // Width x Height, rows from the top
};
// None when the primary image has no depth image. `checkSize`, when given, sees the depth image's
// stated size before anything of that size is allocated, and again the decoded size; it throws to
// refuse. Library failures read as for DecodeHeif.
std::optional<StoredDepth> DecodeHeifDepth(
    const std::uint8_t* data, std::size_t size,
    const std::function<void(std::int32_t, std::int32_t)>& checkSize = {},
    std::int64_t maxBytes = kMaxPictureBytes);
// Tests only: the file name under which the process's first HEIF decode looks for libheif,
// instead of "libheif.so.1"; `name` must outlive the process. No effect once a decode has looked.
void SetLibheifNameForTesting(const char* name);

// A stretch of a file's bytes.
struct PictureRange {
  std::size_t Offset = 0, Size = 0;
};
// The views of a JPEG stream that carries a multi-picture index (an MPO file): the first image and
// every later one that the index types as a disparity (stereo) or multi-angle view, each as the
// range of its own JPEG stream, in index order. Thumbnails and other auxiliary images are left
// out. A stream with fewer than two such views, without an index or with one that does not fit
// the file gives one range, the whole input. Never fails and reads nothing outside the input.
std::vector<PictureRange> MultiPictureViews(const std::uint8_t* data, std::size_t size);
// Whether the segments of a JPEG stream before its first scan, as far as `size` reaches, hold a
// multi-picture index at all; false for the start of an ordinary JPEG file.
bool HasMultiPictureIndex(const std::uint8_t* data, std::size_t size);

// CheckPictureSize, and then the decoder's own bound on w x h x 3 bytes.
void CheckDecodedSize(std::int64_t w, std::int64_t h, std::int64_t maxBytes, const char* what);

}  // namespace vyrn
