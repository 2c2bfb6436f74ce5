#include "interlace/Interlace.h"

#include "common/Error.h"

namespace vyrn {

std::int64_t ComputeViewStep(std::int32_t, std::int32_t, std::int64_t) { throw Error("Merging is not available yet"); }
std::int32_t ComputeStripWidth(std::int32_t, std::int32_t) { throw Error("Merging is not available yet"); }
void Interlace(const std::vector<std::string>&, const InterlaceParams&, Picture&, std::vector<Picture>&,
               const ProgressReport&, const PhotoLoader&) {
  throw Error("Merging is not available yet");
}
void ReleaseStrips(std::vector<Picture>& strips) { strips.clear(); }

}  // namespace vyrn
