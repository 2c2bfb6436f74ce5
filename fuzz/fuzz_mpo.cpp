// Any byte string through the multi-picture index: one range (the whole input) or two or more
// that lie inside the input, the first at its start and every other beginning with a JPEG SOI
// marker, and then the stream's start holds an index; each view decodes to a picture or a
// vyrn::Error.
#include <cstdlib>

#include "common/Error.h"
#include "fuzz/FuzzLimits.h"
#include "photos/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<vyrn::PictureRange> views = vyrn::MultiPictureViews(data, size);
  if (views.empty() || views[0].Offset != 0) std::abort();
  if (views.size() == 1 && views[0].Size != size) std::abort();
  if (views.size() > 1 && !vyrn::HasMultiPictureIndex(data, size)) std::abort();
  for (std::size_t k = 0; k < views.size(); ++k) {
    const vyrn::PictureRange& r = views[k];
    if (r.Offset > size || r.Size > size - r.Offset) std::abort();
    if (k > 0 && (r.Size < 2 || data[r.Offset] != 0xFF || data[r.Offset + 1] != 0xD8)) std::abort();
    if (views.size() == 1) break;  // the whole input: that is the JPEG fuzzer's work
    try {
      vyrn::DecodeJpeg(data + r.Offset, r.Size, vyrn::fuzz::kMaxPictureBytes);
    } catch (const vyrn::Error&) {
    }
  }
  return 0;
}
