#pragma once
// The animated GIF of a merge's view strips: 2N frames (strips forwards, then backwards), each the
// nearest-neighbour stretch of a strip to 200 x Round(H * 200 / W) with the caption drawn on it,
// 256 colours (the 20 static system colours plus 236 chosen per frame, nearest colour, no
// dithering), delay 30, endless looping. Ahead of every image the file carries the looping
// application extension "NETSCAPE2.0" (loop count 0) and then the graphic control extension.
//
// Errors throw vyrn::Error: no strips, or not one per photo ("There is no merge to export: merge
// first"); outputWidth 0 (the division messages); frames without pixels or beyond the format's
// 65535-pixel side; a file that cannot be written (the operating system's message).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

// The caption drawn on every frame: the product's web address.
extern const char* const kGifCaption;

inline constexpr std::int32_t kGifFrameWidth = 200;
inline constexpr int kGifFrameDelay = 30;  // hundredths of a second

// 200 x Round(outputHeight * 200 / outputWidth), checked: 1280 x 800 gives 200 x 125,
// 1920 x 1080 gives 200 x 112 (112.5 to even).
std::int32_t GifFrameHeight(std::int32_t outputWidth, std::int32_t outputHeight);

// The file's bytes. `step` is called after each frame with Round(5 / photoCount).
std::string EncodeGif(const std::vector<Picture>& strips, std::int32_t photoCount, std::int32_t outputWidth,
                      std::int32_t outputHeight, const std::function<void(int step)>& step = {});

// EncodeGif written atomically like SaveBmpFile.
void ExportGif(const std::vector<Picture>& strips, std::int32_t photoCount, std::int32_t outputWidth,
               std::int32_t outputHeight, const std::string& path,
               const std::function<void(int step)>& step = {});

}  // namespace vyrn
