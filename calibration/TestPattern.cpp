#include "calibration/TestPattern.h"

#include "common/Error.h"

namespace vyrn {

Picture BuildTestPattern(std::int32_t, std::int32_t, std::int16_t, std::int64_t, bool, bool) {
  throw Error("The test pattern is not available yet");
}

}  // namespace vyrn
