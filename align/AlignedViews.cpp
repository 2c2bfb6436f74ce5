#include "align/AlignedViews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/Error.h"

namespace vyrn {

namespace {

// Weights of the four taps for a fraction q / kSteps past the second tap, in 1/2^kBits.
constexpr int kSteps = 256, kBits = 11;

struct CubicTable {
  std::array<std::array<std::int32_t, 4>, kSteps + 1> w{};
  CubicTable() {
    for (int q = 0; q <= kSteps; ++q) {
      const double t = double(q) / kSteps;
      // Catmull-Rom: the cubic through the four taps with the slopes of its neighbours.
      const double c[4] = {((-0.5 * t + 1.0) * t - 0.5) * t, (1.5 * t - 2.5) * t * t + 1.0,
                           ((-1.5 * t + 2.0) * t + 0.5) * t, (0.5 * t - 0.5) * t * t};
      std::int32_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += w[q][k] = static_cast<std::int32_t>(std::lround(c[k] * (1 << kBits)));
      w[q][1] += (1 << kBits) - sum;  // the four always sum to one exactly
    }
  }
};
const CubicTable& Cubic() {
  static const CubicTable table;
  return table;
}

// Tap index and weight row for a coordinate, rounded to 1/kSteps of a pixel. Coordinates are
// never far below 0 (the frame lies inside the photo, taps reach two pixels out), so an offset
// makes truncation a floor.
struct Tap {
  std::int64_t base;  // the second of the four taps
  const std::int32_t* w;
};
Tap TapOf(double coordinate, const CubicTable& cubic) {
  constexpr std::int64_t kOffset = std::int64_t{1} << 40;
  const auto steps = static_cast<std::int64_t>(coordinate * kSteps + (0.5 + double(kOffset))) - kOffset;
  return {steps >> 8, cubic.w[static_cast<std::size_t>(steps & (kSteps - 1))].data()};
}

std::int32_t Clamp(std::int64_t v, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, hi));
}

// The photo's rows a warp reads, by their row number.
class RowSource {
 public:
  virtual const std::uint8_t* Row(std::int32_t y) const = 0;

 protected:
  ~RowSource() = default;
};

// Frame pixel (X, Y) into `out`; rowX and rowY are the map's parts that depend on Y alone.
inline void WarpPixel(const ViewMap& m, std::int32_t X, double rowX, double rowY, const CubicTable& cubic,
                      const RowSource& src, std::uint8_t* out) {
  const std::int32_t wMax = m.PhotoWidth - 1, hMax = m.PhotoHeight - 1;
  const Tap tx = TapOf(m.M[0] * X + rowX, cubic), ty = TapOf(m.M[3] * X + rowY, cubic);
  const std::uint8_t* rows[4];
  for (int r = 0; r < 4; ++r) rows[r] = src.Row(Clamp(ty.base - 1 + r, hMax));
  std::int32_t sum[3] = {0, 0, 0};
  if (tx.base >= 1 && tx.base + 2 <= wMax) {
    const std::size_t at = 3 * std::size_t(tx.base - 1);
    for (int r = 0; r < 4; ++r) {
      const std::uint8_t* p = rows[r] + at;
      for (int c = 0; c < 3; ++c)
        sum[c] += ty.w[r] * (tx.w[0] * p[c] + tx.w[1] * p[3 + c] + tx.w[2] * p[6 + c] + tx.w[3] * p[9 + c]);
    }
  } else {
    std::int32_t cols[4];
    for (int k = 0; k < 4; ++k) cols[k] = 3 * Clamp(tx.base - 1 + k, wMax);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c)
        sum[c] += ty.w[r] * (tx.w[0] * rows[r][cols[0] + c] + tx.w[1] * rows[r][cols[1] + c] +
                             tx.w[2] * rows[r][cols[2] + c] + tx.w[3] * rows[r][cols[3] + c]);
  }
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<std::uint8_t>(std::clamp((sum[c] + (1 << (2 * kBits - 1))) >> (2 * kBits), 0, 255));
}

// Frame row Y from column x0 on into `out`: every column up to x1, or only those listed (from x0).
void WarpRow(const ViewMap& m, std::int32_t Y, std::int32_t x0, std::int32_t x1,
             const std::vector<std::int32_t>& only, const RowSource& src, std::uint8_t* out) {
  const double rowX = m.M[1] * Y + m.M[2], rowY = m.M[4] * Y + m.M[5];
  const CubicTable& cubic = Cubic();
  if (!only.empty()) {
    for (const std::int32_t c : only) WarpPixel(m, x0 + c, rowX, rowY, cubic, src, out + 3 * std::size_t(c));
    return;
  }
  for (std::int32_t X = x0; X < x1; ++X, out += 3) WarpPixel(m, X, rowX, rowY, cubic, src, out);
}

// Hands the aligned view to `inner` as the photo's rows come in: each frame row as soon as the
// last photo row it reads has arrived. Only the photo rows between the lowest that a row still to
// come reads and the last arrived are kept, in a ring.
class AlignedRowSink final : public PictureRowSink, private RowSource {
 public:
  AlignedRowSink(const ViewMap& map, std::int32_t w, std::int32_t h, PictureRowSink& inner)
      : map_(map), frameW_(w), frameH_(h), inner_(inner) {}

  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    if (w != map_.PhotoWidth || h != map_.PhotoHeight) {
      refusal_ = "The photo is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, not the " +
                 std::to_string(map_.PhotoWidth) + " x " + std::to_string(map_.PhotoHeight) +
                 " it had when the views were aligned";
      return {};
    }
    band_ = ClipBand(inner_.Size(frameW_, frameH_), frameW_, frameH_);
    if (band_.width == 0) return {};
    // The photo's rectangle that the band's taps reach: the band's corners bound it.
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const std::int32_t X : {band_.left, band_.left + band_.width - 1})
      for (const std::int32_t Y : {band_.top, band_.top + band_.height - 1}) {
        const double x = map_.M[0] * X + (map_.M[1] * Y + map_.M[2]);
        const double y = map_.M[3] * X + (map_.M[4] * Y + map_.M[5]);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    const auto lo = [](double v, std::int32_t hi) { return Clamp(static_cast<std::int64_t>(std::floor(v)) - 2, hi); };
    const auto up = [](double v, std::int32_t hi) { return Clamp(static_cast<std::int64_t>(std::floor(v)) + 3, hi); };
    const std::int32_t c0 = lo(x0, w - 1), c1 = up(x1, w - 1), r0 = lo(y0, h - 1), r1 = up(y1, h - 1);
    source_ = {c0, r0, c1 - c0 + 1, r1 - r0 + 1};
    // A frame row reads the rows its taps reach across the band: the ring holds that many, and
    // the rows that arrive while the last of them is awaited.
    const double across = std::abs(map_.M[3]) * band_.width + std::abs(map_.M[4]) + 8;
    ring_ = static_cast<std::int32_t>(std::min<double>(source_.height, std::ceil(across)));
    rows_.assign(static_cast<std::size_t>(ring_) * static_cast<std::size_t>(w) * 3, 0);
    out_.assign(static_cast<std::size_t>(band_.width) * 3, 0);
    // A sink that reads some columns only gets those warped; the rest of its rows stay black.
    try {
      columns_ = inner_.ColumnsRead();
    } catch (...) {
      columns_.clear();
    }
    if (!columns_.empty() && (columns_.front() < 0 || columns_.back() >= band_.width)) columns_.clear();
    next_ = Wanted(band_.top);
    return source_;
  }

  std::int32_t NextRow(std::int32_t y) noexcept override {
    if (next_ >= band_.top + band_.height) return source_.top + source_.height;
    return std::max(y, Reach(next_).first);
  }

  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    std::memcpy(Slot(y) + std::size_t(source_.left) * 3, pixels, std::size_t(source_.width) * 3);
    last_ = y;
    while (next_ < band_.top + band_.height && Reach(next_).second <= y) Emit();
  }

  // After the photo's last row: rows still owed (none when the decoder delivered its band) and
  // the refusal of a photo of another size.
  void Finish() {
    if (!refusal_.empty()) throw Error(refusal_);
    while (next_ < band_.top + band_.height) Emit();
  }

 private:
  std::uint8_t* Slot(std::int32_t y) {
    return rows_.data() + std::size_t(y % ring_) * std::size_t(map_.PhotoWidth) * 3;
  }
  const std::uint8_t* Row(std::int32_t y) const override {
    // Rows above the band's first are never read: Reach clamps to it.
    return rows_.data() + std::size_t(y % ring_) * std::size_t(map_.PhotoWidth) * 3;
  }
  // The first and last photo rows frame row Y reads, within the photo rows asked for.
  std::pair<std::int32_t, std::int32_t> Reach(std::int32_t Y) const {
    const double a = map_.M[3] * band_.left + (map_.M[4] * Y + map_.M[5]);
    const double b = map_.M[3] * (band_.left + band_.width - 1) + (map_.M[4] * Y + map_.M[5]);
    const std::int32_t top = source_.top, bottom = source_.top + source_.height - 1;
    const auto lo = static_cast<std::int64_t>(std::floor(std::min(a, b))) - 1;
    const auto hi = static_cast<std::int64_t>(std::floor(std::max(a, b))) + 2;
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>(lo, top, bottom)),
            static_cast<std::int32_t>(std::clamp<std::int64_t>(hi, top, bottom))};
  }
  std::int32_t Wanted(std::int32_t Y) {
    const std::int32_t end = band_.top + band_.height;
    return Y >= end ? end : std::clamp(inner_.NextRow(Y), Y, end);
  }
  void Emit() {
    WarpRow(map_, next_, band_.left, band_.left + band_.width, columns_, *this, out_.data());
    inner_.Row(next_, out_.data());
    next_ = Wanted(next_ + 1);
  }

  const ViewMap& map_;
  std::int32_t frameW_, frameH_;
  PictureRowSink& inner_;
  Band band_, source_;
  std::int32_t ring_ = 1, next_ = 0, last_ = -1;
  std::vector<std::uint8_t> rows_, out_;
  std::vector<std::int32_t> columns_;
  std::string refusal_;
};

// Collects a whole picture from the rows handed over.
class WholePicture final : public PictureRowSink {
 public:
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    picture = Picture(w, h);
    return {0, 0, w, h};
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    std::memcpy(picture.Row(y), pixels, picture.RowBytes());
  }
  Picture picture;
};

void CheckView(const Alignment& alignment, std::size_t index) {
  if (index >= alignment.Views.size())
    throw Error("There is no aligned view " + std::to_string(index + 1) + " of " +
                std::to_string(alignment.Views.size()));
}

}  // namespace

void FeedRows(const Picture& picture, PictureRowSink& sink) {
  const PictureRowSink::Band band =
      ClipBand(sink.Size(picture.Width(), picture.Height()), picture.Width(), picture.Height());
  if (band.width == 0) return;
  for (std::int32_t y = band.top; y < band.top + band.height;) {
    const std::int32_t want = sink.NextRow(y);
    if (want > y) {
      y = want;
      continue;
    }
    sink.Row(y, picture.Row(y) + std::size_t(band.left) * 3);
    ++y;
  }
}

void VisitAlignedRows(const std::string& photo, const ViewMap& map, std::int32_t frameWidth,
                      std::int32_t frameHeight, PictureRowSink& sink, FileBytes& fileBytes) {
  AlignedRowSink aligned(map, frameWidth, frameHeight, sink);
  VisitPhotoFileRows(photo, aligned, fileBytes);
  aligned.Finish();
}

void VisitAlignedRows(const Picture& photo, const ViewMap& map, std::int32_t frameWidth,
                      std::int32_t frameHeight, PictureRowSink& sink) {
  AlignedRowSink aligned(map, frameWidth, frameHeight, sink);
  FeedRows(photo, aligned);
  aligned.Finish();
}

Picture AlignedView(const std::string& photo, const Alignment& alignment, std::size_t index) {
  CheckView(alignment, index);
  WholePicture whole;
  FileBytes bytes;
  VisitAlignedRows(photo, alignment.Views[index], alignment.FrameWidth, alignment.FrameHeight, whole, bytes);
  return std::move(whole.picture);
}

Picture AlignedView(const Picture& photo, const Alignment& alignment, std::size_t index) {
  CheckView(alignment, index);
  WholePicture whole;
  VisitAlignedRows(photo, alignment.Views[index], alignment.FrameWidth, alignment.FrameHeight, whole);
  return std::move(whole.picture);
}

}  // namespace vyrn
