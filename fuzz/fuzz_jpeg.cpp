// Any byte string through the JPEG decoder: a picture or vyrn::Error, nothing else. When the
// whole picture decodes, a region of it is decoded too and must equal the same cut of the whole;
// the region is chosen from the input's last bytes so that the fuzzer explores edges and sizes.
// The same region decoded row by row, asking for every k-th row only, must give those rows, and
// fail with the whole decode's message where that fails. The EXIF orientation of the bytes is
// read too.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Error.h"
#include "fuzz/FuzzLimits.h"
#include "photos/Decoders.h"
#include "photos/Orientation.h"

namespace {

// Wants every `step`-th row of a band, starting at its top, and checks each against `full` when
// given.
class SparseRows : public vyrn::PictureRowSink {
 public:
  SparseRows(Band band, std::int32_t step, const vyrn::Picture* full)
      : band_(band), step_(step), full_(full) {}
  Band Size(std::int32_t, std::int32_t) noexcept override { return band_; }
  std::int32_t NextRow(std::int32_t) noexcept override { return next_; }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    if (y != next_) std::abort();
    if (full_ &&
        std::memcmp(pixels, full_->Row(y) + 3 * band_.left, static_cast<std::size_t>(band_.width) * 3) != 0)
      std::abort();
    next_ += step_;
  }
  bool Complete() const { return next_ >= band_.top + band_.height; }

 private:
  Band band_;
  std::int32_t step_;
  const vyrn::Picture* full_;
  std::int32_t next_ = band_.top;
};

// The message of the row-by-row decode of a band that the whole decode failed on: the band ends
// now and then above damage further down.
std::string RowsError(const std::uint8_t* data, std::size_t size) {
  const int last = size > 0 ? data[size - 1] : 1;
  SparseRows rows({0, 1, 1 << 20, last % 2 ? 1 << 20 : 1 + last % 64}, 3, nullptr);
  try {
    vyrn::DecodeJpegRows(data, size, rows, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error& e) {
    return e.what();
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The EXIF orientation is read from the same bytes: always 1 to 8.
  const int orientation = vyrn::JpegOrientation(data, size);
  if (orientation < 1 || orientation > 8) std::abort();
  vyrn::Picture full;
  try {
    full = vyrn::DecodeJpeg(data, size, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error& e) {
    if (RowsError(data, size) != e.what()) std::abort();
    return 0;
  }
  const std::int32_t w = full.Width(), h = full.Height();
  if (w == 0 || h == 0 || size < 4) return 0;
  // Bytes 0..3 are the SOI marker and the first marker of any decodable file; the last bytes vary.
  const std::uint8_t* pick = data + size - 4;
  const std::int32_t left = pick[0] % w, top = pick[1] % h;
  const std::int32_t width = 1 + pick[2] % (w - left), height = 1 + pick[3] % (h - top);
  vyrn::Picture region;
  try {
    region = vyrn::DecodeJpegRegion(data, size, left, top, width, height, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error&) {
    std::abort();  // the whole decoded, so its part must too
  }
  for (std::int32_t y = 0; y < height; ++y)
    if (std::memcmp(region.Row(y), full.Row(top + y) + 3 * left, static_cast<std::size_t>(width) * 3) != 0)
      std::abort();
  SparseRows rows({left, top, width, height}, 1 + pick[0] % 5, &full);
  try {
    vyrn::DecodeJpegRows(data, size, rows, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error&) {
    std::abort();  // the whole decoded, so its rows must too
  }
  if (!rows.Complete()) std::abort();
  return 0;
}
