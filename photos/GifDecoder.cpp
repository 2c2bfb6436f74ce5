// First frame of a GIF file through giflib's low-level reader. Records are read one at a time up
// to the first image, so no later frame is decoded and every size is checked before the buffers
// it sizes are made.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "common/Error.h"
#include "photos/Decoders.h"

namespace vyrn {

namespace {

struct MemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int want) {
  auto* src = static_cast<MemorySource*>(gif->UserData);
  const std::size_t n = std::min(src->size - src->at, static_cast<std::size_t>(want < 0 ? 0 : want));
  if (n > 0) std::memcpy(out, src->data + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

// giflib has no text for some of its failures (it reports an image descriptor of no size, for
// one, without setting a code), so a missing text must not be dereferenced.
[[noreturn]] void Fail(int code) {
  const char* text = GifErrorString(code);
  throw Error(std::string("GIF error: ") + (text ? text : "the file is damaged"));
}

struct CloseGif {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

}  // namespace

Picture DecodeGif(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  MemorySource src{data, size, 0};
  int code = 0;
  std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&src, ReadFromMemory, &code));
  if (!gif) Fail(code);
  GifFileType* g = gif.get();

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) Fail(g->Error);
    if (type == TERMINATE_RECORD_TYPE) throw Error("GIF file holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int extCode = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &extCode, &ext) == GIF_ERROR) Fail(g->Error);
      // ext[0] is the block's length, its bytes follow. A malformed control block is ignored.
      GraphicsControlBlock gcb;
      if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
        transparent = gcb.TransparentColor;
      while (ext) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) Fail(g->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(g) == GIF_ERROR) Fail(g->Error);
    const GifImageDesc& frame = g->Image;
    const std::int64_t fx = frame.Left, fy = frame.Top, fw = frame.Width, fh = frame.Height;
    CheckDecodedSize(fw, fh, maxBytes, "GIF frame");
    // A screen of no size takes the first frame's extent.
    const std::int64_t sw = g->SWidth > 0 ? g->SWidth : fx + fw;
    const std::int64_t sh = g->SHeight > 0 ? g->SHeight : fy + fh;
    CheckDecodedSize(sw, sh, maxBytes, "GIF image");
    Picture pic(static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh));

    const ColorMapObject* global = g->SColorMap;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : global;
    if (global && g->SBackGroundColor >= 0 && g->SBackGroundColor < global->ColorCount) {
      const GifColorType& bg = global->Colors[g->SBackGroundColor];
      pic.Fill(bg.Blue, bg.Green, bg.Red);
    }

    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max<std::int64_t>(fw, 1)));
    // Interlaced frames store rows 0, 8, 16, ... then 4, 12, ... then 2, 6, ... then 1, 3, ...
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
      for (std::int64_t r = start; r < fh; r += step) {
        if (fw > 0 && DGifGetLine(g, line.data(), static_cast<int>(fw)) == GIF_ERROR) Fail(g->Error);
        const std::int64_t y = fy + r;
        if (y >= sh) {
          if (!frame.Interlace) break;  // every later row lies lower still
          continue;
        }
        std::uint8_t* out = pic.Row(static_cast<std::int32_t>(y));
        for (std::int64_t c = 0; c < fw && fx + c < sw; ++c) {
          const int idx = line[c];
          if (idx == transparent) continue;
          std::uint8_t* p = out + (fx + c) * 3;
          if (map && idx < map->ColorCount) {
            const GifColorType& col = map->Colors[idx];
            p[0] = col.Blue, p[1] = col.Green, p[2] = col.Red;
          } else {
            p[0] = p[1] = p[2] = 0;
          }
        }
      }
    }
    return pic;
  }
}

}  // namespace vyrn
