// Any byte string through the PNG decoder: a picture or vyrn::Error, nothing else. The same bytes
// decoded row by row must fail with the same message, or give the same pixels for a band chosen
// from the input's last bytes (the first eight are the signature of any decodable file).
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Error.h"
#include "fuzz/FuzzLimits.h"
#include "photos/Decoders.h"

namespace {

class BandSink : public vyrn::PictureRowSink {
 public:
  explicit BandSink(const std::uint8_t* pick) : pick_(pick) {}
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    band_ = vyrn::ClipBand({pick_[0] % (w + 1), pick_[1] % (h + 1), pick_[2] % (w + 1), pick_[3] % (h + 1)}, w, h);
    rows_.assign(static_cast<std::size_t>(band_.height), std::string());
    return band_;
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    if (y < band_.top || y >= band_.top + band_.height || !rows_[y - band_.top].empty()) std::abort();
    rows_[y - band_.top].assign(reinterpret_cast<const char*>(pixels), static_cast<std::size_t>(band_.width) * 3);
  }
  Band band_;
  std::vector<std::string> rows_;

 private:
  const std::uint8_t* pick_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string whole, rows;
  vyrn::Picture full;
  try {
    full = vyrn::DecodePng(data, size, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error& e) {
    whole = e.what();
  }
  BandSink sink(data + size - 4);
  try {
    vyrn::DecodePngRows(data, size, sink, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error& e) {
    rows = e.what();
  }
  if (whole != rows) std::abort();
  if (!whole.empty()) return 0;
  for (std::int32_t y = 0; y < sink.band_.height; ++y)
    if (sink.rows_[y].size() != static_cast<std::size_t>(sink.band_.width) * 3 ||
        std::memcmp(sink.rows_[y].data(), full.Row(sink.band_.top + y) + 3 * sink.band_.left, sink.rows_[y].size()) != 0)
      std::abort();
  return 0;
}
