#pragma once
// Framing arithmetic: the fit of the first photo into the photo view, the crop frame laid over it
// with the output's proportions, the crop rectangle the merge takes back from the frame, the
// output size presets and the width rule. Pure functions over numbers, no window code.
//
// Every formula runs in extended precision in the order written (w / DisplayScale * 10000 divides
// first, then multiplies) and rounds ties to even; a rounded value stored in a 32-bit place keeps
// its low 32 bits. Divisions by zero throw vyrn::Error: "Floating point division by zero", or
// "Invalid floating point operation" for 0 / 0.
//
// The mapping: a photo-view point (x, y) shows the photo pixel
// ((x - OffsetX) * DisplayScale / 10000, (y - OffsetY) * DisplayScale / 10000).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vyrn {

struct PhotoFit {
  std::int64_t DisplayScale = 0;  // photo pixels per view pixel, * 10000
  std::int32_t OffsetX = 0;       // left margin of the fitted photo in the view
  std::int32_t OffsetY = 0;       // top margin
  bool operator==(const PhotoFit&) const = default;
};

// A rectangle in photo-view pixels (the crop frame) or in photo pixels (the crop).
struct FrameRect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const FrameRect&) const = default;
};

// Photo w x h into a view IW x IH. A view relatively wider than the photo (IW / IH > w / h,
// strictly) is filled in height and the photo centred across; otherwise, equal proportions
// included, it is filled in width and the photo centred down.
// Example: 1600 x 1200 into 675 x 669 gives DisplayScale 23704, offsets 0, 81.
PhotoFit FitPhotoToView(std::int32_t w, std::int32_t h, std::int32_t IW, std::int32_t IH);

// The crop frame with the output's proportions W : H, as large as the fitted photo allows and
// centred on it the other way; (imageLeft, imageTop) is the photo view's place in the photo area.
// Example: photo 1600 x 1200 fitted as above, output 1280 x 800: frame 675 x 422 at 0, 123.
FrameRect PlaceCropFrame(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H, const PhotoFit& fit,
                         std::int32_t imageLeft, std::int32_t imageTop);

// The frame mapped back to photo pixels. Example: the frame above gives 0, 100, 1600 x 1000.
FrameRect CropFromFrame(const FrameRect& frame, const PhotoFit& fit);

// The other way: the frame that marks the photo rectangle `crop` in a view fitted with `fit`, each
// value Round(crop value / DisplayScale * 10000), plus the offsets and (imageLeft, imageTop) for
// the place. CropFromFrame of the result gives `crop` back to within DisplayScale / 10000 photo
// pixels. Example: 0, 100, 1600 x 1000 with the fit above gives the frame 675 x 422 at 0, 123.
FrameRect FrameFromCrop(const FrameRect& crop, const PhotoFit& fit, std::int32_t imageLeft,
                        std::int32_t imageTop);

// The frame given the output's new proportions W : H when the size changes under it: the size
// PlaceCropFrame gives for W x H, about the frame's old centre, made smaller (proportions kept)
// only as far as needed to keep it on the fitted photo w x h. A frame centred on the photo to
// within a pixel and a half stays exactly centred, so it lands where PlaceCropFrame puts it; a
// frame whose centre is off the photo is placed as PlaceCropFrame places it.
FrameRect ReshapeCropFrame(const FrameRect& frame, std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H,
                           const PhotoFit& fit, std::int32_t imageLeft, std::int32_t imageTop);

// An output size typed as "W x H" or "WxH" (blanks around the numbers allowed, x or X), both at
// least 1 and within the 32-bit range; none for any other text.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseOutputSize(const std::string& text);

// The output size presets, in the order of the preset box.
struct SizePreset {
  const char* Label;
  const char* Width;
  const char* Height;
};
inline constexpr std::array<SizePreset, 9> kSizePresets{{
    {"640 x 480", "640", "480"},
    {"800 x 600", "800", "600"},
    {"1024 x 768", "1024", "768"},
    {"1280 x 800", "1280", "800"},
    {"1280 x 1024", "1280", "1024"},
    {"1440 x 900", "1440", "900"},
    {"1680 x 1050", "1680", "1050"},
    {"1920 x 1080", "1920", "1080"},
    {"1920 x 1200", "1920", "1200"},
}};
// Width and height texts of preset `index`; none for an index outside the table (no selection).
std::optional<std::pair<std::string, std::string>> PresetTexts(int index);

// The width rule: the height text that keeps the first photo's proportions for the width typed,
// Round(width / photoAspect * 10000). None (leave the height alone) before the first import
// (photoAspect 0) or while the width text is empty. A width text that is not an integer throws
// "'%s' is not a valid integer value".
std::optional<std::string> HeightForWidth(const std::string& widthText, std::int64_t photoAspect);

}  // namespace vyrn
