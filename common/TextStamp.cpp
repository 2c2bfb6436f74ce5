#include "common/TextStamp.h"

namespace vyrn {

void StampText(Picture&, int, int, const std::string&, double, TextColour) {}

}  // namespace vyrn
