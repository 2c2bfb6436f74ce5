#include "common/TextStamp.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/Error.h"

namespace vyrn {
namespace {

constexpr const char* kNoFont = "No font found for drawing text";
// Far beyond any caption; keeps FreeType from being asked for glyph bitmaps of absurd size.
constexpr double kMaxPoints = 1000;

// One face for the life of the process. FreeType objects are not thread-safe, and every call sets
// its own size on the shared face, so drawing holds `lock` throughout.
struct FontState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::mutex lock;
};

FontState& State() {
  static FontState state;
  return state;
}

// A private fontconfig configuration, released once the file is known: the process-wide one would
// stay allocated for good, and the window toolkit shares it.
std::string DefaultSansFile(int& index) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) throw Error(kNoFont);
  std::string file;
  index = 0;
  if (FcPattern* pattern =
          FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, "sans-serif", static_cast<char*>(nullptr))) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  if (file.empty()) throw Error(kNoFont);
  return file;
}

// Either leaves library and face both set or throws with nothing held, so a later call retries.
void OpenFont(FontState& s) {
  int index = 0;
  const std::string file = DefaultSansFile(index);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw Error(kNoFont);
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    throw Error(kNoFont);
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  s.library = library;
  s.face = face;
}

// Next code point of UTF-8 text; a malformed sequence yields U+FFFD and skips one byte.
char32_t NextCodePoint(const std::string& text, std::size_t& pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0, min = 0;
  if ((lead & 0xE0) == 0xC0)
    extra = 1, cp = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0)
    extra = 2, cp = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0)
    extra = 3, cp = lead & 0x07, min = 0x10000;
  else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = byte(pos + k);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

// Lays the glyph's coverage over the picture: each channel moves from its value toward the text
// colour by coverage / 255.
void BlendGlyph(Picture& picture, const FT_Bitmap& bitmap, std::int64_t left, std::int64_t top,
                const TextColour& colour) {
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256) return;
  const std::int64_t w = picture.Width(), h = picture.Height();
  const std::int64_t rows = bitmap.rows, cols = bitmap.width;
  const std::int64_t y0 = std::max<std::int64_t>(0, top), y1 = std::min(h, top + rows);
  const std::int64_t x0 = std::max<std::int64_t>(0, left), x1 = std::min(w, left + cols);
  const unsigned ink[3] = {colour.b, colour.g, colour.r};
  for (std::int64_t y = y0; y < y1; ++y) {
    const unsigned char* cover = bitmap.buffer + (y - top) * bitmap.pitch;
    std::uint8_t* row = picture.Row(static_cast<std::int32_t>(y));
    for (std::int64_t x = x0; x < x1; ++x) {
      const unsigned a = cover[x - left];
      if (a == 0) continue;
      std::uint8_t* px = row + x * 3;
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<std::uint8_t>((px[c] * (255 - a) + ink[c] * a + 127) / 255);
    }
  }
}

}  // namespace

void StampText(Picture& picture, int x, int y, const std::string& text, double points, TextColour colour) {
  if (!(points > 0 && points <= kMaxPoints)) throw Error("Text size must be above 0 and at most 1000 points");
  FontState& s = State();
  static std::once_flag opened;
  std::call_once(opened, [&] { OpenFont(s); });
  if (text.empty() || picture.Empty()) return;

  std::lock_guard<std::mutex> hold(s.lock);
  FT_Face face = s.face;
  // 96 dots per inch: 24 points are 32 pixels of em.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(points * 64)), 96, 96) != 0) return;
  const std::int64_t ascender = (face->size->metrics.ascender + 32) >> 6;
  const std::int64_t baseline = static_cast<std::int64_t>(y) + ascender;
  const std::int64_t lineBottom = baseline + ((-face->size->metrics.descender + 32) >> 6);
  if (y >= picture.Height() || lineBottom <= 0) return;

  const bool kerning = FT_HAS_KERNING(face);
  std::int64_t pen = static_cast<std::int64_t>(x) * 64;  // 26.6 fixed point
  FT_UInt previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if ((pen >> 6) >= picture.Width()) break;  // advances are never negative in a horizontal line
    const FT_UInt glyph = FT_Get_Char_Index(face, NextCodePoint(text, pos));
    if (kerning && previous && glyph) {
      FT_Vector delta{};
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    BlendGlyph(picture, slot->bitmap, (pen >> 6) + slot->bitmap_left, baseline - slot->bitmap_top, colour);
    pen += std::max<FT_Pos>(0, slot->advance.x);
  }
}

}  // namespace vyrn
