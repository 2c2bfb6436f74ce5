#pragma once
// The animated GIF of a merge's view strips: 2N frames (strips forwards, then backwards), each the
// nearest-neighbour stretch of a strip to 200 x Round(H * 200 / W) with the caption drawn on it,
// 256 colours (the 20 static system colours plus 236 chosen per frame, nearest colour, no
// dithering), delay 30, endless looping.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

// The caption drawn on every frame: the product's web address.
extern const char* const kGifCaption;

// `step` is called after each frame with Round(5 / photoCount). Writes atomically like
// SaveBmpFile. Throws vyrn::Error on failure (outputWidth 0: the division messages).
void ExportGif(const std::vector<Picture>& strips, std::int32_t photoCount, std::int32_t outputWidth,
               std::int32_t outputHeight, const std::string& path,
               const std::function<void(int step)>& step = {});

}  // namespace vyrn
