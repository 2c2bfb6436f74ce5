/*
 * Computes where a photo sits in its view and which part of it is cropped, converting between view
 * pixels and photo pixels. The scale and offsets from FitPhotoToView feed the frame functions, so
 * one frame has to be handled with the same fit throughout. PlaceCropFrame gives the largest
 * centred frame, ReshapeCropFrame adapts it to an existing frame's centre, and CropFromFrame and
 * FrameFromCrop convert to photo pixels and back, exact only up to rounding. The remaining
 * functions handle output sizes as text and return nullopt for input they refuse.
 */
#include "framing/Framing.h"

#include <algorithm>
#include <cstdint>

#include "common/Arith.h"

namespace vyrn {
namespace {

// 32-bit sums wrap like the fields they land in.
std::int32_t Add32(std::int64_t a, std::int64_t b) { return Low32(a + b); }

}  // namespace

// DisplayScale is photo pixels per view pixel times 10000. A 1600 x 1200 photo in an 800 x 500
// view is bound by height: the scale is 1200 / 500 * 10000 = 24000, the shown width 666.67, and
// OffsetX (800 - 666.67) / 2, rounded to 67.
PhotoFit FitPhotoToView(std::int32_t w, std::int32_t h, std::int32_t IW, std::int32_t IH) {
  PhotoFit fit;
  const Ext viewRatio = Div(IW, IH);
  const Ext photoRatio = Div(w, h);
  if (viewRatio > photoRatio) {
    fit.DisplayScale = Round(Div(h, IH) * 10000);
    fit.OffsetY = 0;
    fit.OffsetX = Low32(Round((IW - Div(w, fit.DisplayScale) * 10000) / 2));
  } else {
    fit.DisplayScale = Round(Div(w, IW) * 10000);
    fit.OffsetX = 0;
    fit.OffsetY = Low32(Round((IH - Div(h, fit.DisplayScale) * 10000) / 2));
  }
  return fit;
}

FrameRect PlaceCropFrame(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H, const PhotoFit& fit,
                         std::int32_t imageLeft, std::int32_t imageTop) {
  FrameRect r;
  const Ext photoRatio = Div(w, h);
  const Ext outputRatio = Div(W, H);
  if (photoRatio >= outputRatio) {
    r.Height = Low32(Round(Div(h, fit.DisplayScale) * 10000));
    // Taken from the rounded height, not from the photo, so the frame keeps W : H as closely as
    // whole pixels allow.
    r.Width = Low32(Round(Div(r.Height, H) * W));
    r.Top = Add32(imageTop, fit.OffsetY);
    r.Left = Add32(Add32(Round((Div(w, fit.DisplayScale) * 10000 - r.Width) / 2), imageLeft), fit.OffsetX);
  } else {
    r.Width = Low32(Round(Div(w, fit.DisplayScale) * 10000));
    r.Height = Low32(Round(Div(r.Width, W) * H));
    r.Left = Add32(imageLeft, fit.OffsetX);
    r.Top = Add32(Add32(Round((Div(h, fit.DisplayScale) * 10000 - r.Height) / 2), imageTop), fit.OffsetY);
  }
  return r;
}

// Only the fit's offsets are subtracted, so Left and Top must not include the imageLeft and
// imageTop that PlaceCropFrame and FrameFromCrop add. Nothing is clamped to the photo: at scale
// 24000 a frame 667 wide gives Round(1600.8) = 1601.
FrameRect CropFromFrame(const FrameRect& frame, const PhotoFit& fit) {
  const Ext scale = static_cast<Ext>(fit.DisplayScale);
  FrameRect c;
  c.Width = Low32(Round(frame.Width * scale / 10000));
  c.Height = Low32(Round(frame.Height * scale / 10000));
  c.Left = Low32(Round(Add32(frame.Left, -static_cast<std::int64_t>(fit.OffsetX)) * scale / 10000));
  c.Top = Low32(Round(Add32(frame.Top, -static_cast<std::int64_t>(fit.OffsetY)) * scale / 10000));
  return c;
}

FrameRect FrameFromCrop(const FrameRect& crop, const PhotoFit& fit, std::int32_t imageLeft,
                        std::int32_t imageTop) {
  const auto toView = [&](std::int32_t v) { return Round(Div(v, fit.DisplayScale) * 10000); };
  FrameRect r;
  r.Width = Low32(toView(crop.Width));
  r.Height = Low32(toView(crop.Height));
  r.Left = Add32(Add32(toView(crop.Left), fit.OffsetX), imageLeft);
  r.Top = Add32(Add32(toView(crop.Top), fit.OffsetY), imageTop);
  return r;
}

// Keeps the old frame's centre and takes the largest W : H frame around it that stays on the
// photo; the old size has no influence beyond locating that centre.
FrameRect ReshapeCropFrame(const FrameRect& frame, std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H,
                           const PhotoFit& fit, std::int32_t imageLeft, std::int32_t imageTop) {
  const FrameRect full = PlaceCropFrame(w, h, W, H, fit, imageLeft, imageTop);
  // The fitted photo on each axis: where it starts and how long it is, in view pixels.
  const Ext startX = static_cast<Ext>(imageLeft) + fit.OffsetX, startY = static_cast<Ext>(imageTop) + fit.OffsetY;
  const Ext lengthX = Div(w, fit.DisplayScale) * 10000, lengthY = Div(h, fit.DisplayScale) * 10000;
  const auto centre = [](std::int32_t start, std::int32_t length, Ext photoStart, Ext photoLength) {
    const Ext c = start + static_cast<Ext>(length) / 2;
    const Ext photoCentre = photoStart + photoLength / 2;
    // A centre within 1.5 view pixels of the photo's counts as centred, so the rounding of Left
    // and Width does not pull a centred frame aside or shrink it.
    return (c - photoCentre <= 1.5L && photoCentre - c <= 1.5L) ? photoCentre : c;
  };
  const Ext cx = centre(frame.Left, frame.Width, startX, lengthX);
  const Ext cy = centre(frame.Top, frame.Height, startY, lengthY);
  if (cx < startX || cx > startX + lengthX || cy < startY || cy > startY + lengthY) return full;
  // Twice the room from the centre to the nearer edge of the photo, with a quarter pixel of
  // slack a side: a side that spans the photo is a rounded length, half a pixel at most longer.
  const Ext roomX = 2 * std::min(cx - startX, startX + lengthX - cx) + 0.5L;
  const Ext roomY = 2 * std::min(cy - startY, startY + lengthY - cy) + 0.5L;
  // The full frame is only ever shrunk. With a full frame of 400 x 300 and a centre 100 from the
  // photo's left edge, roomX is 200.5 and k 0.50125; the height becomes Round(150.375) = 150 and
  // the width 200, which just reaches that edge.
  Ext k = 1;
  if (full.Width > 0) k = std::min(k, roomX / full.Width);
  if (full.Height > 0) k = std::min(k, roomY / full.Height);
  FrameRect r = full;
  if (k < 1) {
    // The side that PlaceCropFrame takes from the photo leads; the other follows from W : H.
    if (Div(w, h) >= Div(W, H)) {
      r.Height = Low32(Round(full.Height * k));
      r.Width = Low32(Round(Div(r.Height, H) * W));
    } else {
      r.Width = Low32(Round(full.Width * k));
      r.Height = Low32(Round(Div(r.Width, W) * H));
    }
  }
  r.Left = Low32(Round(cx - static_cast<Ext>(r.Width) / 2));
  r.Top = Low32(Round(cy - static_cast<Ext>(r.Height) / 2));
  return r;
}

// Splits at the first x or X, so a second one lands in the height part and is refused as a
// non-digit. Spaces around either number are dropped: " 1280 x 800" gives 1280 and 800.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseOutputSize(const std::string& text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const auto number = [](const std::string& part) -> std::optional<std::int32_t> {
    const std::size_t first = part.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = part.find_last_not_of(' ');
    const std::string digits = part.substr(first, last - first + 1);
    // The limit of ten characters, leading zeros included, keeps std::stoll within its range; a
    // sign is refused here too.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const long long v = std::stoll(digits);
    if (v < 1 || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
  };
  const auto width = number(text.substr(0, x));
  const auto height = number(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::make_pair(*width, *height);
}

std::optional<std::pair<std::string, std::string>> PresetTexts(int index) {
  if (index < 0 || index >= static_cast<int>(kSizePresets.size())) return std::nullopt;
  const SizePreset& p = kSizePresets[static_cast<std::size_t>(index)];
  return std::make_pair(std::string(p.Width), std::string(p.Height));
}

// photoAspect is width / height times 10000: a width of 1280 at 13333 gives Round(960.02) = 960.
// Zero is turned away before it can reach Div as the divisor.
std::optional<std::string> HeightForWidth(const std::string& widthText, std::int64_t photoAspect) {
  if (photoAspect == 0 || widthText.empty()) return std::nullopt;
  const std::int32_t width = ParseInt(widthText);
  return std::to_string(Round(Div(width, photoAspect) * 10000));
}

}  // namespace vyrn
