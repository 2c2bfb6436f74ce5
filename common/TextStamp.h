#pragma once
// Draws a line of text onto a Picture without the window toolkit: FreeType renders the glyphs of
// the default sans-serif face that fontconfig names. Used for the brand text of the test pattern
// and the caption of the GIF frames.
#include <cstdint>
#include <string>

#include "common/Picture.h"

namespace vyrn {

struct TextColour {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Draws `text` (UTF-8) with the top-left corner of its line box at (x, y), `points` at 96 dots per
// inch (24 points = 32 pixels, the em height), no background: each glyph is laid over the picture
// with its anti-aliased coverage. The baseline lies one ascender below y. Clipped to the picture,
// whatever x and y. Safe to call from several threads. Throws vyrn::Error when no font can be
// found or `points` is not within (0, 1000].
void StampText(Picture& picture, int x, int y, const std::string& text, double points,
               TextColour colour = {});

}  // namespace vyrn
