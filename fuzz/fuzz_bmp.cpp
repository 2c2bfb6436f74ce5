// Any byte string through the BMP reader: a picture or vyrn::Error, nothing else.
#include "common/Error.h"
#include "fuzz/FuzzLimits.h"
#include "photos/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    vyrn::DecodeBmp(data, size, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error&) {
  }
  return 0;
}
