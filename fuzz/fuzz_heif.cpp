// Any byte string through the HEIF decoder: a picture or vyrn::Error, nothing else.
#include "common/Error.h"
#include "fuzz/FuzzLimits.h"
#include "photos/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    vyrn::DecodeHeif(data, size, vyrn::fuzz::kMaxPictureBytes);
  } catch (const vyrn::Error&) {
  }
  return 0;
}
