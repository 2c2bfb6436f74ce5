#include "framing/Framing.h"

#include "common/Arith.h"

namespace vyrn {
namespace {

// 32-bit sums wrap like the fields they land in.
std::int32_t Add32(std::int64_t a, std::int64_t b) { return Low32(a + b); }

}  // namespace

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

std::optional<std::pair<std::string, std::string>> PresetTexts(int index) {
  if (index < 0 || index >= static_cast<int>(kSizePresets.size())) return std::nullopt;
  const SizePreset& p = kSizePresets[static_cast<std::size_t>(index)];
  return std::make_pair(std::string(p.Width), std::string(p.Height));
}

std::optional<std::string> HeightForWidth(const std::string& widthText, std::int64_t photoAspect) {
  if (photoAspect == 0 || widthText.empty()) return std::nullopt;
  const std::int32_t width = ParseInt(widthText);
  return std::to_string(Round(Div(width, photoAspect) * 10000));
}

}  // namespace vyrn
