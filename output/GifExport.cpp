#include "output/GifExport.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/Arith.h"
#include "common/Error.h"
#include "common/TextStamp.h"
#include "output/AtomicFile.h"

namespace vyrn {

const char* const kGifCaption = "www.vyrn-merger.example";

namespace {

constexpr int kPaletteSize = 256;
constexpr std::int32_t kMaxGifSide = 65535;  // the format stores sides in 16 bits
constexpr double kCaptionPoints = 10;

// The 20 static colours of the system palette (red, green, blue), always part of every frame's
// palette so that the caption and plain colours come out exactly.
constexpr std::array<std::array<std::uint8_t, 3>, 20> kStaticColours = {{
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00}, {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xC0, 0xDC, 0xC0}, {0xA6, 0xCA, 0xF0},
    {0xFF, 0xFB, 0xF0}, {0xA0, 0xA0, 0xA4}, {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

// Nearest-neighbour stretch of the whole source over the whole target, with the sampling rule
// of the merge: target index d takes source index floor((2d + 1) * srcLen / (2 * dstLen)), the
// source pixel under the target pixel's centre.
void Stretch(const Picture& source, Picture& target) {
  const std::int64_t sw = source.Width(), sh = source.Height();
  const std::int64_t tw = target.Width(), th = target.Height();
  std::vector<std::size_t> column(static_cast<std::size_t>(tw));
  for (std::int64_t d = 0; d < tw; ++d) column[d] = static_cast<std::size_t>((2 * d + 1) * sw / (2 * tw)) * 3;
  for (std::int64_t y = 0; y < th; ++y) {
    const std::uint8_t* in = source.Row(static_cast<std::int32_t>((2 * y + 1) * sh / (2 * th)));
    std::uint8_t* out = target.Row(static_cast<std::int32_t>(y));
    for (std::int64_t x = 0; x < tw; ++x) {
      out[3 * x] = in[column[x]];
      out[3 * x + 1] = in[column[x] + 1];
      out[3 * x + 2] = in[column[x] + 2];
    }
  }
}

struct IndexedFrame {
  std::vector<GifColorType> palette;  // kPaletteSize entries
  std::vector<GifByteType> pixels;    // one palette index per pixel, rows top first
};

struct LiqAttrFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqImageFree {
  void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResultFree {
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

void CheckLiq(liq_error e) {
  if (e != LIQ_OK)
    throw Error("Cannot reduce the GIF frame to 256 colours (error " + std::to_string(e) + ")");
}

// libimagequant spreads its work over OpenMP threads. For frames of 200 x 125 pixels the threads
// cost more than they save (a 5-view export took 1.2 s and 9 s of processor time on 8 cores, against
// 0.4 s on one), and one thread also keeps the palette independent of the machine.
class SingleThreadedQuantizer {
 public:
  SingleThreadedQuantizer() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
  ~SingleThreadedQuantizer() { omp_set_num_threads(saved_); }
  SingleThreadedQuantizer(const SingleThreadedQuantizer&) = delete;
  SingleThreadedQuantizer& operator=(const SingleThreadedQuantizer&) = delete;

 private:
  int saved_;
};

// 236 colours chosen for the frame next to the 20 fixed ones; every pixel takes its nearest
// palette colour, no dithering. Speed and quality are fixed so that a frame always gives the same
// palette.
IndexedFrame Reduce(const Picture& frame) {
  const SingleThreadedQuantizer oneThread;
  const int w = frame.Width(), h = frame.Height();
  std::vector<liq_color> rgba(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* px = frame.Row(y);
    for (int x = 0; x < w; ++x, px += 3)
      rgba[static_cast<std::size_t>(y) * w + x] = {px[2], px[1], px[0], 255};
  }
  std::unique_ptr<liq_attr, LiqAttrFree> attr(liq_attr_create());
  if (!attr) CheckLiq(LIQ_OUT_OF_MEMORY);
  CheckLiq(liq_set_max_colors(attr.get(), kPaletteSize));
  CheckLiq(liq_set_speed(attr.get(), 3));
  CheckLiq(liq_set_quality(attr.get(), 0, 100));
  std::unique_ptr<liq_image, LiqImageFree> image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
  if (!image) CheckLiq(LIQ_OUT_OF_MEMORY);
  for (const auto& c : kStaticColours)
    CheckLiq(liq_image_add_fixed_color(image.get(), {c[0], c[1], c[2], 255}));
  liq_result* raw = nullptr;
  CheckLiq(liq_image_quantize(image.get(), attr.get(), &raw));
  std::unique_ptr<liq_result, LiqResultFree> result(raw);
  CheckLiq(liq_set_dithering_level(result.get(), 0));

  IndexedFrame out;
  out.pixels.resize(rgba.size());
  CheckLiq(liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()));
  const liq_palette* palette = liq_get_palette(result.get());
  // A frame with few colours gets a shorter palette; the unused entries stay black.
  out.palette.assign(kPaletteSize, GifColorType{0, 0, 0});
  for (unsigned i = 0; i < palette->count && i < kPaletteSize; ++i)
    out.palette[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
  return out;
}

int AppendToString(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return size;
}

// The encoder handle; closing it also frees it.
class GifWriter {
 public:
  explicit GifWriter(std::string& bytes) {
    int error = 0;
    gif_ = EGifOpen(&bytes, AppendToString, &error);
    if (!gif_) Fail(error);
    EGifSetGifVersion(gif_, true);
  }
  ~GifWriter() {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  void ScreenDescription(int w, int h) { Check(EGifPutScreenDesc(gif_, w, h, 8, 0, nullptr)); }

  // Looping application extension (loop count 0), then the graphic control extension, then the
  // image with its own palette.
  void Frame(const IndexedFrame& frame, int w, int h) {
    static const GifByteType kApplication[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[3] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif_, sizeof kApplication, kApplication));
    Check(EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever));
    Check(EGifPutExtensionTrailer(gif_));

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = kGifFrameDelay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const std::size_t controlSize = EGifGCBToExtension(&control, controlBytes);
    Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlSize), controlBytes));

    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(
        GifMakeMapObject(kPaletteSize, frame.palette.data()), GifFreeMapObject);
    if (!map) Fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    Check(EGifPutImageDesc(gif_, 0, 0, w, h, false, map.get()));
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
      std::copy_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w, w, line.begin());
      Check(EGifPutLine(gif_, line.data(), w));
    }
  }

  void Close() {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
  }

 private:
  void Check(int status) {
    if (status != GIF_OK) Fail(gif_->Error);
  }
  [[noreturn]] static void Fail(int error) {
    const char* text = GifErrorString(error);
    throw Error(std::string("Cannot write the GIF file: ") + (text ? text : "unknown error"));
  }

  GifFileType* gif_ = nullptr;
};

}  // namespace

std::int32_t GifFrameHeight(std::int32_t outputWidth, std::int32_t outputHeight) {
  const std::int64_t h = Round(Div(static_cast<Ext>(outputHeight) * 200, outputWidth));
  const std::string size = std::to_string(kGifFrameWidth) + " x " + std::to_string(h);
  if (h < 1) throw Error("Cannot export a GIF with frames of " + size + " pixels");
  if (h > kMaxGifSide)
    throw Error("Cannot export a GIF with frames of " + size + " pixels (at most " +
                std::to_string(kMaxGifSide) + " a side)");
  return static_cast<std::int32_t>(h);
}

std::string EncodeGif(const std::vector<Picture>& strips, std::int32_t photoCount, std::int32_t outputWidth,
                      std::int32_t outputHeight, const std::function<void(int step)>& step) {
  bool haveStrips = photoCount >= 1 && strips.size() == static_cast<std::size_t>(photoCount);
  for (const Picture& s : strips) haveStrips = haveStrips && !s.Empty();
  if (!haveStrips) throw Error("There is no merge to export: merge first");
  const std::int32_t frameHeight = GifFrameHeight(outputWidth, outputHeight);
  const int stepSize = static_cast<int>(Round(Div(5, photoCount)));

  std::string bytes;
  GifWriter writer(bytes);
  writer.ScreenDescription(kGifFrameWidth, frameHeight);
  Picture frame(kGifFrameWidth, frameHeight);
  // Strips 0 .. N - 1, then N - 1 .. 0: each end strip shows twice in a row.
  for (std::int32_t k = 0; k < 2 * photoCount; ++k) {
    const std::int32_t i = k < photoCount ? k : 2 * photoCount - 1 - k;
    Stretch(strips[static_cast<std::size_t>(i)], frame);
    StampText(frame, 15, 10, kGifCaption, kCaptionPoints);
    writer.Frame(Reduce(frame), kGifFrameWidth, frameHeight);
    if (step) step(stepSize);
  }
  writer.Close();
  return bytes;
}

void ExportGif(const std::vector<Picture>& strips, std::int32_t photoCount, std::int32_t outputWidth,
               std::int32_t outputHeight, const std::string& path,
               const std::function<void(int step)>& step) {
  WriteFileAtomically(path, EncodeGif(strips, photoCount, outputWidth, outputHeight, step));
}

}  // namespace vyrn
