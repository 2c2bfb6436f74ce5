#include "output/GifExport.h"

#include "common/Error.h"

namespace vyrn {

const char* const kGifCaption = "www.vyrn-merger.example";

void ExportGif(const std::vector<Picture>&, std::int32_t, std::int32_t, std::int32_t, const std::string&,
               const std::function<void(int)>&) {
  throw Error("GIF export is not available yet");
}

}  // namespace vyrn
