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
// error fails with "JPEG error #<message code>".
Picture DecodeJpeg(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes);

// The rectangle (left, top, width, height) of what DecodeJpeg gives, pixel for pixel, decoding
// only the columns near it and no row below it. The rectangle must lie inside the picture.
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
  // bytes are valid only during the call.
  virtual void Row(std::int32_t y, const std::uint8_t* pixels) noexcept = 0;

 protected:
  ~PictureRowSink() = default;
};

// The rows of a band of what DecodeJpeg gives, pixel for pixel, without holding the picture, and
// failing exactly when and how DecodeJpeg fails for the same bytes (every row is decoded, the
// columns far from the band only as far as that needs). Rows handed over before a failure are
// not taken back: the caller drops what it made of them.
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

// CheckPictureSize, and then the decoder's own bound on w x h x 3 bytes.
void CheckDecodedSize(std::int64_t w, std::int64_t h, std::int64_t maxBytes, const char* what);

}  // namespace vyrn
