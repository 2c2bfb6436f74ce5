#pragma once
// HEIF sample files made by libheif at test time, and libheif's own decode of them. These link
// libheif itself (target vyrn_testsupport_heif), which the programs only load when they decode a
// HEIF photo; tests that need no HEIF file do not link it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn::test {

// The picture as a HEIF file through libheif with the first encoder it has among HEVC and AV1
// (quality 90); empty when this libheif can encode neither.
std::string EncodeHeif(const Picture& picture);

// The picture with an alpha plane (`alpha`: one value a pixel, rows top first) as a HEIF file,
// lossy like EncodeHeif (libheif stores the alpha as an image of its own); empty when this libheif
// can encode neither HEVC nor AV1.
std::string EncodeHeifWithAlpha(const Picture& picture, const std::vector<std::uint8_t>& alpha);

// A HEIF file whose primary image is a grid of tiles, as phones write their photos: `tiles`, row by
// row, `columns` a row, each coded on its own as EncodeHeif codes a picture, and the grid's output
// size `width` x `height`, which the tiles may overrun at the right and bottom edges (they are
// cropped there). `statedWidth` x `statedHeight`, when given, is the size the file states for the
// grid instead (a file that lies about its size). Empty when this libheif can encode neither HEVC
// nor AV1.
std::string EncodeHeifGrid(const std::vector<Picture>& tiles, int columns, int width, int height,
                           int statedWidth = 0, int statedHeight = 0);

// A grey image of 8 to 12 bits, one value a pixel, rows top first, at least 64 x 64 (smaller
// images are written as grids). `representation`, when given, is stored as the image's depth
// representation type (libheif's heif_depth_representation_type: 0 inverse depth, 1 disparity,
// 2 depth, 3 non-uniform disparity).
struct HeifDepthImage {
  int width = 64, height = 64;
  int bitDepth = 8;
  std::vector<std::uint16_t> values{};
  std::optional<int> representation{};
};
// The photo as a HEIF file whose primary image carries `depth` as its depth image (an auxiliary
// image of HEVC's depth type), both coded losslessly with the first encoder libheif has among HEVC
// and AV1; empty when it has neither. libheif has no call that writes a depth image, so the file
// is written with the depth as the photo's thumbnail and its boxes are then rewritten.
std::string EncodeHeifWithDepth(const Picture& photo, const HeifDepthImage& depth);

// libheif's own decode of the file's primary image to interleaved 8-bit RGB, as blue-green-red;
// empty when libheif fails.
Picture LibheifDecode(const std::string& file);
// The same with the alpha libheif decodes: red, green, blue, alpha a pixel, rows top first, and
// whether libheif says the colours are premultiplied by the alpha; empty when libheif fails.
struct RgbaImage {
  int width = 0, height = 0;
  bool premultiplied = false;
  std::vector<std::uint8_t> rgba;
};
RgbaImage LibheifDecodeRgba(const std::string& file);

}  // namespace vyrn::test
