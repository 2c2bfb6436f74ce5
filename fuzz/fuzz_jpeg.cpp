// Any byte string through the JPEG decoder: a picture or vyrn::Error, nothing else. When the
// whole picture decodes, a region of it is decoded too and must equal the same cut of the whole;
// the region is chosen from the input's first bytes so that the fuzzer explores edges and sizes.
#include <cstdlib>
#include <cstring>

#include "common/Error.h"
#include "fuzz/FuzzLimits.h"
#include "photos/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vyrn::Picture full;
  try {
    full = vyrn::DecodeJpeg(data, size, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error&) {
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
  return 0;
}
